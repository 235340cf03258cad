#pragma once
// The backup check of a new wallet: the phrase shown once, three questions
// and their answers.

#include <string>
#include <vector>

#include "app/src/display/page_records.hpp"
#include "app/src/state/app_state.hpp"
#include "app/src/state/command_result.hpp"

namespace app {

CommandResult<std::vector<std::string>> onboard_reveal(AppState& app);
CommandResult<std::vector<ChallengeQuestion>> onboard_challenge(AppState& app);
CommandResult<bool> onboard_verify(AppState& app, std::vector<Answer> answers);

}  // namespace app
