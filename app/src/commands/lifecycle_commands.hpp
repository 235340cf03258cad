#pragma once
// The application state and wallet lifecycle commands: where the start page
// goes, unlock and lock, a new wallet, discarding it, restoring from a
// phrase and the birthday check.

#include <optional>
#include <string>

#include "app/src/display/page_records.hpp"
#include "app/src/state/app_state.hpp"
#include "app/src/state/command_result.hpp"
#include "platform/src/secret.hpp"

namespace app {

CommandResult<AppStateView> app_state(AppState& app);
CommandResult<bool> unlock_body(const std::shared_ptr<AppState>& app, platform::SecretString passphrase);
CommandResult<void> lock_wallet_body(const std::shared_ptr<AppState>& app);
CommandResult<void> onboard_new_body(const std::shared_ptr<AppState>& app, platform::SecretString passphrase, platform::SecretString confirm);
CommandResult<void> onboard_discard_body(const std::shared_ptr<AppState>& app);
CommandResult<void> restore_wallet_body(const std::shared_ptr<AppState>& app, platform::SecretString phrase, platform::SecretString passphrase,
                                        platform::SecretString confirm, std::optional<std::string> birthday);
CommandResult<void> restore_check_birthday(std::optional<std::string> birthday);

}  // namespace app
