// The backup check on a setup: one reveal, three questions drawn from the
// phrase, and the answers matched by position.

#include "app/src/onboarding/backup_challenge.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <array>
#include <cctype>
#include <functional>

#include "app/src/onboarding/onboarding_setup.hpp"
#include "wallet/tests/support/fixtures.hpp"

namespace {

// A published BIP-39 test vector of 24 distinct words.
const std::string DISTINCT_PHRASE =
    "void come effort suffer camp survey warrior heavy shoot primary clutch crush open amazing screen patrol group "
    "space point ten exist slush involve unfold";

// Sets the flag directly instead of calling reveal_once, because make_challenge refuses a setup
// whose phrase has not been shown.
app::OnboardingSetup shown_setup(const std::string& phrase)
{
    app::OnboardingSetup setup = app::setup_from_phrase(phrase, true);
    setup.revealed = true;
    return setup;
}

std::vector<app::Answer> right_answers(const app::OnboardingSetup& setup,
                                       const std::vector<app::ChallengeQuestion>& questions)
{
    std::vector<app::Answer> answers;
    // Question numbers count from 1 and the words from 0: question 3 is answered by words[2].
    for (const auto& q : questions) answers.push_back({q.n, setup.words[q.n - 1]});
    return answers;
}

TEST(BackupChallenge, SplitsThePhraseAtEverySpace)
{
    const auto setup = app::setup_from_phrase(wallet_tests::TEST_PHRASE, true);
    ASSERT_EQ(setup.words.size(), 24u);
    std::string joined;
    // Joining the words with single spaces must give back the exact phrase, so no word is lost,
    // changed or moved.
    for (const auto& w : setup.words) joined += (joined.empty() ? "" : " ") + w;
    EXPECT_EQ(joined, wallet_tests::TEST_PHRASE);
    EXPECT_TRUE(setup.created_wallet);
    // A new setup starts unrevealed and without a challenge, so neither questions nor answers are
    // accepted before the reveal.
    EXPECT_FALSE(setup.revealed);
    EXPECT_FALSE(setup.asked);
}

TEST(BackupChallenge, RevealsOnce)
{
    app::OnboardingSetup setup = app::setup_from_phrase(wallet_tests::TEST_PHRASE, false);
    const auto words = app::reveal_once(setup);
    ASSERT_TRUE(words);
    EXPECT_EQ(*words, setup.words);
    // The second call gives nothing, yet the words stay in the setup, since drawing questions and
    // checking answers both read them.
    EXPECT_FALSE(app::reveal_once(setup));
    EXPECT_EQ(setup.words.size(), 24u);  // the setup goes on
}

TEST(BackupChallenge, QuestionsOfA24WordPhrase)
{
    app::OnboardingSetup setup = shown_setup(DISTINCT_PHRASE);
    // The positions are random, so the rules are checked over many draws.
    for (int round = 0; round < 50; ++round) {
        const auto questions = app::make_challenge(setup, app::secure_draw_below);
        ASSERT_TRUE(questions) << questions.error();
        ASSERT_EQ(questions->size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            const auto& q = (*questions)[i];
            ASSERT_GE(q.n, 1u);
            ASSERT_LE(q.n, 24u);
            // Strictly rising numbers also prove that no position is asked twice.
            if (i > 0) {
                EXPECT_LT((*questions)[i - 1].n, q.n);
            }
            ASSERT_EQ(q.opts.size(), 3u);
            // Three different options with the right word exactly once among them leave two wrong
            // ones, and those come from the phrase as well.
            EXPECT_EQ(std::set<std::string>(q.opts.begin(), q.opts.end()).size(), 3u);
            EXPECT_EQ(std::ranges::count(q.opts, setup.words[q.n - 1]), 1);
            for (const auto& opt : q.opts) EXPECT_NE(std::ranges::find(setup.words, opt), setup.words.end());
        }
        ASSERT_TRUE(setup.asked);
        EXPECT_EQ(setup.asked->size(), 3u);
    }
}

TEST(BackupChallenge, Refusals)
{
    app::OnboardingSetup hidden = app::setup_from_phrase(wallet_tests::TEST_PHRASE, true);
    EXPECT_EQ(app::make_challenge(hidden, app::secure_draw_below).error(), "The recovery phrase has not been shown yet.");

    // Five words are too few. Six are enough, as the phrases of six words below get past this
    // check.
    app::OnboardingSetup short_phrase = shown_setup("a b c d e");
    EXPECT_EQ(app::make_challenge(short_phrase, app::secure_draw_below).error(), "Recovery phrase is too short to check.");

    app::OnboardingSetup two_words = shown_setup("a b a b a b");
    // A challenge set by hand, to show that a refused draw leaves it in place instead of clearing
    // or replacing it.
    two_words.asked = std::vector<std::size_t>{0, 1, 2};
    EXPECT_EQ(app::make_challenge(two_words, app::secure_draw_below).error(),
              "Recovery phrase has too few distinct words to check.");
    EXPECT_EQ(two_words.asked, (std::vector<std::size_t>{0, 1, 2}));  // the earlier challenge stays

    // 23 times "abandon" and "art": any three positions hold "abandon" twice.
    app::OnboardingSetup abandon = shown_setup(wallet_tests::TEST_PHRASE);
    EXPECT_EQ(app::make_challenge(abandon, app::secure_draw_below).error(),
              "Recovery phrase has too few distinct words to check.");
}

TEST(BackupChallenge, AWordTwiceIsNeverItsOwnDistractorAndCountsAtBothPlaces)
{
    // "apple" stands at positions 1 and 2. When position 1 is asked, the "apple" from position 2
    // may not serve as a wrong option, or the right word would be offered twice.
    app::OnboardingSetup setup = shown_setup("apple apple pear plum fig kiwi");
    for (int round = 0; round < 30; ++round) {
        const auto questions = app::make_challenge(setup, app::secure_draw_below);
        ASSERT_TRUE(questions);
        for (const auto& q : *questions) EXPECT_EQ(std::ranges::count(q.opts, setup.words[q.n - 1]), 1);
    }
    // Asks for both places of "apple", which a random draw might not do. The stored positions
    // count from 0 and the answers from 1, so {0, 1, 2} goes with n = 1, 2 and 3.
    setup.asked = std::vector<std::size_t>{0, 1, 2};
    EXPECT_TRUE(app::check_answers(setup, {{2, "apple"}, {1, "apple"}, {3, "pear"}}));
}

TEST(BackupChallenge, AnswersAreMatchedByPositionAndUsedUp)
{
    app::OnboardingSetup setup = shown_setup(DISTINCT_PHRASE);
    // An empty list must fail even though no question is left unanswered; otherwise the check
    // could be passed without a challenge.
    EXPECT_FALSE(app::check_answers(setup, {}));  // no challenge drawn

    struct Case {
        const char* what;
        std::function<void(std::vector<app::Answer>&)> change;
        bool passes;
    };
    // Each case changes a set of right answers in one way. Neither "zoo" nor "abandon" is in the
    // phrase, so the replaced word is wrong whatever was asked. The fourth answer repeats a right
    // one, so its number alone must fail the check. Position 25 lies past the 24 words and must be
    // refused, not used as an index.
    const std::vector<Case> cases = {
        {"right", [](auto&) {}, true},
        {"any order", [](auto& a) { std::ranges::reverse(a); }, true},
        {"one wrong word", [](auto& a) { a[1].w = a[0].w == "zoo" ? "abandon" : "zoo"; }, false},
        {"upper case", [](auto& a) { a[0].w[0] = static_cast<char>(std::toupper(a[0].w[0])); }, false},
        {"a blank added", [](auto& a) { a[2].w += " "; }, false},
        {"one missing", [](auto& a) { a.pop_back(); }, false},
        {"a fourth answer", [](auto& a) { a.push_back(a[0]); }, false},
        {"a position not asked", [](auto& a) { a[0].n = 25; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case needs its own challenge, because check_answers uses up the current one.
        const auto questions = app::make_challenge(setup, app::secure_draw_below);
        ASSERT_TRUE(questions);
        auto answers = right_answers(setup, *questions);
        c.change(answers);
        EXPECT_EQ(app::check_answers(setup, answers), c.passes);
        // The challenge is gone after a pass and after a failure alike, so a wrong guess cannot be
        // corrected against the same questions.
        EXPECT_FALSE(setup.asked);
        // The same answers again, without a new challenge, fail.
        EXPECT_FALSE(app::check_answers(setup, right_answers(setup, *questions)));
    }
}

TEST(BackupChallenge, OnlyTheLastChallengeCounts)
{
    app::OnboardingSetup setup = shown_setup(DISTINCT_PHRASE);
    std::vector<app::ChallengeQuestion> first;
    std::vector<app::ChallengeQuestion> second;
    // Draw until the two challenges ask different positions.
    do {
        first = *app::make_challenge(setup, app::secure_draw_below);
        // Replaces the positions stored by the first draw. If both draws asked the same ones, the
        // answers to the first would be right for the second too, and the check below would prove
        // nothing.
        second = *app::make_challenge(setup, app::secure_draw_below);
    } while (first[0].n == second[0].n && first[1].n == second[1].n && first[2].n == second[2].n);
    EXPECT_FALSE(app::check_answers(setup, right_answers(setup, first)));
    // The failed check has used up the second challenge, so showing that right answers still pass
    // takes a third.
    const auto third = app::make_challenge(setup, app::secure_draw_below);
    ASSERT_TRUE(third);
    EXPECT_TRUE(app::check_answers(setup, right_answers(setup, *third)));
}

TEST(BackupChallenge, DrawsAreUniform)
{
    // Every value below 3 about a third of the time, over both widths.
    for (const std::uint64_t bound : {std::uint64_t{3}, (std::uint64_t{1} << 40) * 3}) {
        std::array<int, 3> counts{};
        for (int i = 0; i < 3000; ++i) {
            const std::uint64_t v = app::secure_draw_below(bound);
            // Also keeps the index below in range, since a value under the bound gives 0, 1 or 2.
            ASSERT_LT(v, bound);
            // Finds the third a value falls in. For bound 3 the divisor is 1 and the value is its
            // own index; for the large bound the divisor is 2^40.
            ++counts[static_cast<std::size_t>(v / (bound / 3))];
        }
        for (const int c : counts) {
            // About 1000 are expected in each third, with a standard deviation near 26. The limits
            // lie more than seven deviations away, so a fair draw practically never fails here.
            EXPECT_GT(c, 800);
            EXPECT_LT(c, 1200);
        }
    }
    // Only 0 lies below 1, so the smallest useful bound has a fixed result.
    EXPECT_EQ(app::secure_draw_below(1), 0u);
}

}  // namespace
