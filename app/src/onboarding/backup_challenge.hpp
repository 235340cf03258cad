#pragma once
// The steps of the backup check on a setup: the phrase shown once, three
// positions asked with two other words of the phrase beside each, and the
// answers checked.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/src/display/page_records.hpp"
#include "app/src/state/command_result.hpp"
#include "app/src/state/state_records.hpp"

namespace app {

inline constexpr std::size_t CHALLENGE_QUESTIONS = 3;
inline constexpr std::size_t CHALLENGE_MIN_WORDS = 6;

// A number drawn uniformly from 0 to bound - 1 (bound at least 1).
using DrawBelow = std::function<std::uint64_t(std::uint64_t bound)>;

// The system's secure random source, mapped without bias: 32 bits for a
// bound that fits in them, else 64, by widening multiplication with the
// biased zone rejected.
std::uint64_t secure_draw_below(std::uint64_t bound);

// Fisher-Yates over the whole list.
template <class T>
void shuffle_all(std::vector<T>& list, const DrawBelow& draw)
{
    for (std::size_t i = list.size(); i-- > 1;) {
        const auto j = static_cast<std::size_t>(draw(i + 1));
        std::swap(list[i], list[j]);
    }
}

// A copy of every word, once per setup; none when it was already shown.
std::optional<std::vector<std::string>> reveal_once(OnboardingSetup& setup);

// Three questions in ascending position; the positions become the setup's
// `asked`. A refusal leaves `asked` as it was.
CommandResult<std::vector<ChallengeQuestion>> make_challenge(OnboardingSetup& setup, const DrawBelow& draw);

// Uses up the asked positions; true when each got its word.
bool check_answers(OnboardingSetup& setup, const std::vector<Answer>& answers);

}  // namespace app
