/*
 * Runs the backup check in three steps on one OnboardingSetup that the caller owns: the phrase is
 * handed out, questions are made from it, and answers are compared with it. The steps share two
 * fields: `revealed`, without which no questions are made, and `asked`, the zero-based positions
 * that make_challenge leaves for check_answers to consume. Every random choice of a challenge goes
 * through the DrawBelow passed in, for which secure_draw_below is the secure source.
 */
#include "app/src/onboarding/backup_challenge.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <numeric>

#include "platform/src/random.hpp"

namespace app {

namespace {

constexpr std::string_view NOT_SHOWN_SENTENCE = "The recovery phrase has not been shown yet.";
constexpr std::string_view TOO_SHORT_SENTENCE = "Recovery phrase is too short to check.";
constexpr std::string_view TOO_FEW_DISTINCT_SENTENCE = "Recovery phrase has too few distinct words to check.";
constexpr std::size_t DISTRACTORS = 2;

template <class U>
U random_unsigned()
{
    std::array<std::uint8_t, sizeof(U)> bytes{};
    platform::random_bytes(bytes);
    U value = 0;
    std::memcpy(&value, bytes.data(), sizeof(U));
    return value;
}

// Widening multiplication; a low half below (2^N - bound) mod bound would
// make some results likelier, so it is drawn again.
template <class U, class Wide>
U draw_below(U bound)
{
    // Unsigned negation gives 2^N - bound, so this is 2^N mod bound without a wider type. With 32
    // bits and bound 6 it is 4: low halves 0 to 3 are drawn again, and each result from 0 to 5
    // then has 715827882 accepted draws.
    const U reject_below = static_cast<U>(-bound) % bound;
    for (;;) {
        const Wide product = static_cast<Wide>(random_unsigned<U>()) * bound;
        if (static_cast<U>(product) >= reject_below) return static_cast<U>(product >> (8 * sizeof(U)));
    }
}

}  // namespace

std::uint64_t secure_draw_below(std::uint64_t bound)
{
    // Bound 0 would divide by zero in draw_below, and bound 1 has a single result, so neither
    // consumes random bytes.
    if (bound <= 1) return 0;
    if (bound <= std::numeric_limits<std::uint32_t>::max())
        return draw_below<std::uint32_t, std::uint64_t>(static_cast<std::uint32_t>(bound));
    return draw_below<std::uint64_t, unsigned __int128>(bound);
}

std::optional<std::vector<std::string>> reveal_once(OnboardingSetup& setup)
{
    if (setup.revealed) return std::nullopt;
    setup.revealed = true;
    return setup.words;
}

CommandResult<std::vector<ChallengeQuestion>> make_challenge(OnboardingSetup& setup, const DrawBelow& draw)
{
    if (!setup.revealed) return std::unexpected(std::string(NOT_SHOWN_SENTENCE));
    const std::vector<std::string>& words = setup.words;
    if (words.size() < CHALLENGE_MIN_WORDS) return std::unexpected(std::string(TOO_SHORT_SENTENCE));

    // Shuffling all positions and keeping the first three gives distinct ones; the length check
    // above guarantees that there are enough to keep.
    std::vector<std::size_t> positions(words.size());
    std::iota(positions.begin(), positions.end(), std::size_t{0});
    shuffle_all(positions, draw);
    positions.resize(CHALLENGE_QUESTIONS);
    std::ranges::sort(positions);

    std::vector<ChallengeQuestion> questions;
    for (const std::size_t p : positions) {
        // The other words by their positions, so that no extra copy of
        // the phrase is made: one position per distinct word.
        std::vector<std::size_t> others;
        for (std::size_t i = 0; i < words.size(); ++i)
            if (words[i] != words[p]) others.push_back(i);
        // std::ranges::unique drops neighbours only, so equal words must first be sorted together.
        std::ranges::sort(others, [&](std::size_t a, std::size_t b) { return words[a] < words[b]; });
        const auto repeats =
            std::ranges::unique(others, [&](std::size_t a, std::size_t b) { return words[a] == words[b]; });
        others.erase(repeats.begin(), repeats.end());
        if (others.size() < DISTRACTORS) return std::unexpected(std::string(TOO_FEW_DISTINCT_SENTENCE));
        shuffle_all(others, draw);
        std::vector<std::string> opts{words[others[0]], words[others[1]], words[p]};
        shuffle_all(opts, draw);
        questions.push_back(ChallengeQuestion{p + 1, std::move(opts)});
    }
    // Stored once every question has been built, and still zero-based, while the questions carry p
    // + 1.
    setup.asked = std::move(positions);
    return questions;
}

bool check_answers(OnboardingSetup& setup, const std::vector<Answer>& answers)
{
    // Taken out before any comparison, so wrong or incomplete answers also spend the questions and
    // the next try needs make_challenge again.
    const std::optional<std::vector<std::size_t>> asked = std::exchange(setup.asked, std::nullopt);
    if (!asked || asked->empty() || answers.size() != asked->size()) return false;
    // The asked positions are distinct and the counts are equal, so finding each one leaves no
    // room for a repeated or extra answer. Position 4 is looked up as n = 5.
    for (const std::size_t p : *asked) {
        const auto answer = std::ranges::find_if(answers, [&](const Answer& a) { return a.n == p + 1; });
        if (answer == answers.end() || answer->w != setup.words[p]) return false;
    }
    return true;
}

}  // namespace app
