// A new wallet against the regtest node, from creation through the backup
// check to the verified list on disk; a restore with its birthday; discard;
// the receive addresses. None of these commands writes a log line.

#include <gtest/gtest.h>

#include <chrono>

#include "app/src/commands/lifecycle_commands.hpp"
#include "app/src/commands/receive_commands.hpp"
#include "app/src/onboarding/onboarding_commands.hpp"
#include "app/src/onboarding/onboarding_setup.hpp"
#include "app/src/settings/settings.hpp"
#include "app/tests/support/captured_log.hpp"
#include "app/tests/support/lifecycle_fixture.hpp"
#include "app/tests/support/qr_decode.hpp"
#include "app/tests/support/scratch.hpp"
#include "tools/regtest_node/testing/regtest_testing.hpp"

using namespace std::chrono_literals;

namespace {

using testsupport_app::TEST_PHRASE;

// Searched for word for word in the log file by expect_nothing_secret, so it has to stay a text
// that no log line would hold by chance.
const std::string PASSPHRASE = "a new passphrase, long enough";
const std::string BACKUP_SENTENCE = "Finish checking your recovery phrase first.";

// Gives each test its own regtest node next to the app state of the base fixture. The tests call
// the command bodies directly and then look at the answer, the state in m_app and the files in
// m_dir.
class OnboardingRegtest : public testsupport_app::LifecycleTest {
protected:
    // The base part runs first because it provides m_app. The node must be up before the settings
    // are filled in, as its port and cookie file are read from the running node. If the start
    // fails, the assertion leaves m_node null and the test body is skipped.
    void SetUp() override
    {
        LifecycleTest::SetUp();
        regtest::testing::StartOptions options;
        options.cookie = true;
        auto node = regtest::testing::start_node(options);
        ASSERT_TRUE(node) << node.error();
        m_node = std::move(*node);
        auto settings = m_app->settings.lock();
        settings->network = chain::Network::Regtest;
        settings->node_mode = wallet::RpcMode::OwnNode;
        settings->rpc_port = m_node->port();
        settings->cookie_path = m_node->cookie_file()->string();
    }
    // Reverse order of SetUp: the app side is torn down while its node still answers, and the node
    // goes last.
    void TearDown() override
    {
        LifecycleTest::TearDown();
        m_node.reset();
    }

    std::uint32_t node_tip() { return m_node->call("getblockcount")->get<std::uint32_t>(); }

    // Needs an open wallet with a sapling part, since the slot is dereferenced unchecked. It holds
    // the wallet lock while reading, so don't call it with that lock taken.
    std::uint32_t open_wallet_birthday()
    {
        const auto slot = m_app->wallet.lock();
        return (*slot)->data.sapling->birthday;
    }

    // Positions in the questions count from 1, the vector from 0: a question with n = 1 takes
    // words[0], one with n = 24 takes words[23].
    std::vector<app::Answer> right_answers(const std::vector<std::string>& words,
                                           const std::vector<app::ChallengeQuestion>& questions)
    {
        std::vector<app::Answer> answers;
        for (const auto& q : questions) answers.push_back({q.n, words[q.n - 1]});
        return answers;
    }

    // Checks two places: the captured lines, which must be empty, and the log file on disk, where
    // a missing file counts as empty text. Words are searched with a space on both sides, so that
    // "art" inside "started" is no hit.
    void expect_nothing_secret(const testsupport_app::CapturedLog& log, const std::vector<std::string>& words)
    {
        EXPECT_TRUE(log.lines().empty()) << log.all_text();
        const auto file = m_dir / "logs" / "gui.log";
        const std::string text = std::filesystem::exists(file) ? app_tests::read_text(file) : "";
        EXPECT_EQ(text.find(PASSPHRASE), std::string::npos);
        for (const auto& word : words) EXPECT_EQ(text.find(" " + word + " "), std::string::npos) << word;
    }

    std::unique_ptr<regtest::testing::TestNode> m_node;
};

// The steps build on each other: the revealed words answer the challenge, the passed check opens
// the receive commands, and the address issued there is later mined to.
TEST_F(OnboardingRegtest, CreateShowCheckAndVerify)
{
    testsupport_app::CapturedLog log;
    // Read before the wallet is created; no block is mined in between, so the birthday can be
    // compared exactly.
    const std::uint32_t tip = node_tip();
    ASSERT_TRUE(app::onboard_new_body(m_app, secret(PASSPHRASE), secret(PASSPHRASE)));
    EXPECT_TRUE(m_app->unlocked);
    // With a tip of 100 the birthday would be 101, the first block that can pay the new keys.
    EXPECT_EQ(open_wallet_birthday(), tip + 1);  // the node was asked for its tip

    auto view = *app::app_state(*m_app);
    EXPECT_TRUE(view.has_wallet);
    EXPECT_TRUE(view.unlocked);
    EXPECT_TRUE(view.needs_backup);
    EXPECT_EQ(view.network, chain::Network::Regtest);

    // The guarded commands wait for the check; nothing is issued.
    EXPECT_EQ(app::receive_address(*m_app).error(), BACKUP_SENTENCE);
    EXPECT_EQ(app::receive_shielded_address(*m_app).error(), BACKUP_SENTENCE);
    EXPECT_EQ(app::receive_new_address_body(*m_app).error(), BACKUP_SENTENCE);
    EXPECT_EQ(app::receive_new_shielded_address_body(*m_app).error(), BACKUP_SENTENCE);

    EXPECT_EQ(app::onboard_challenge(*m_app).error(), "The recovery phrase has not been shown yet.");
    // The only copy the test gets, as a second reveal is refused. It serves for every answer below
    // and for the log check at the end.
    const auto words = app::onboard_reveal(*m_app);
    ASSERT_TRUE(words);
    // Fatal on a mismatch, because right_answers indexes into the words without a range check.
    ASSERT_EQ(words->size(), 24u);
    EXPECT_EQ(app::onboard_reveal(*m_app).error(),
              "This recovery phrase was already shown once. Start over to create a new wallet.");
    {
        // The phrase shown is the new wallet's own.
        const auto slot = m_app->wallet.lock();
        std::string joined;
        for (const auto& w : *words) joined += (joined.empty() ? "" : " ") + w;
        EXPECT_TRUE(wallet::phrase_matches(**slot, joined));
    }

    auto questions = app::onboard_challenge(*m_app);
    ASSERT_TRUE(questions) << questions.error();
    // All answers start out right and only the first is spoiled, so one wrong word must be enough
    // to fail the check.
    auto wrong = right_answers(*words, *questions);
    for (const auto& opt : (*questions)[0].opts)
        if (opt != (*words)[(*questions)[0].n - 1]) wrong[0].w = opt;  // a distractor the page offered
    // A wrong word gives the value false, not an error.
    EXPECT_EQ(app::onboard_verify(*m_app, wrong), false);
    EXPECT_EQ(app::onboard_verify(*m_app, right_answers(*words, *questions)), false);  // positions used up
    EXPECT_TRUE(app::app_state(*m_app)->needs_backup);

    // The failed attempt used up the earlier questions, so new ones are fetched and the answers
    // are built again from their positions.
    questions = app::onboard_challenge(*m_app);
    ASSERT_TRUE(questions);
    EXPECT_EQ(app::onboard_verify(*m_app, right_answers(*words, *questions)), true);
    EXPECT_FALSE(app::app_state(*m_app)->needs_backup);
    EXPECT_EQ(app::onboard_reveal(*m_app).error(), "There is no wallet setup in progress.");

    // Loaded afresh from the folder, which shows that the verified entry was saved and not just
    // set in memory.
    const auto on_disk = app::load_settings(m_dir);
    EXPECT_TRUE(app::is_verified(on_disk.verified, wallet_path()));

    // The receive addresses now answer, with symbols that read back.
    const auto current = app::receive_address(*m_app);
    ASSERT_TRUE(current) << current.error();
    EXPECT_EQ(current->addr, m_app->view.lock()->transparent_address);
    EXPECT_EQ(app::receive_address(*m_app)->qr, current->qr);
    const auto image = m_dir / "address.pgm";
    // The symbol goes through an image file and a separate decoder, so a wrong size or module
    // shows up as a different text.
    app_tests::write_qr_pgm(image, current->qr, current->size);
    EXPECT_EQ(app_tests::zbar_decode(image), current->addr);

    const auto fresh = app::receive_new_address_body(*m_app);
    ASSERT_TRUE(fresh) << fresh.error();
    EXPECT_NE(fresh->addr, current->addr);
    EXPECT_EQ(app::receive_address(*m_app)->addr, fresh->addr);  // until the next rebuild of the cache
    app::sync_now_and_wait(*m_app, 45s);
    // The rebuild brings back the first address without history.
    EXPECT_EQ(app::receive_address(*m_app)->addr, current->addr);

    const auto shielded = app::receive_shielded_address(*m_app);
    ASSERT_TRUE(shielded) << shielded.error();
    EXPECT_TRUE(shielded->addr.starts_with("vregtestsapling1"));
    const auto next_shielded = app::receive_new_shielded_address_body(*m_app);
    ASSERT_TRUE(next_shielded) << next_shielded.error();
    EXPECT_NE(next_shielded->addr, shielded->addr);
    EXPECT_EQ(app::receive_shielded_address(*m_app)->addr, next_shielded->addr);
    app_tests::write_qr_pgm(image, next_shielded->qr, next_shielded->size);
    EXPECT_EQ(app_tests::zbar_decode(image), next_shielded->addr);

    // A block mined to the issued address reaches the wallet.
    ASSERT_TRUE(m_node->call("generatetoaddress", {1, fresh->addr}));
    // The address paid here is no longer the one on display since the last rebuild, yet the wallet
    // must still recognise it as its own.
    app::sync_now_and_wait(*m_app, 45s);
    EXPECT_FALSE(m_app->view.lock()->history_entries.empty());

    // Locked: the wallet is closed and the addresses are gone.
    ASSERT_TRUE(app::lock_wallet_body(m_app));
    EXPECT_EQ(app::receive_address(*m_app).error(), "The wallet is locked.");
    EXPECT_EQ(app::receive_new_address_body(*m_app).error(), "The wallet is locked.");
    // The answer carries two things: an error if unlocking fails, otherwise whether a backup check
    // is still due.
    const auto again = app::unlock_body(m_app, secret(PASSPHRASE));
    ASSERT_TRUE(again) << again.error();
    EXPECT_FALSE(*again);  // verified: no backup check

    expect_nothing_secret(log, *words);
}

// The list is keyed by path, so an entry left by an earlier wallet at the same place would make
// the new one count as backed up before its phrase was ever shown.
TEST_F(OnboardingRegtest, ANewWalletClearsAStaleVerifiedEntryOnDisk)
{
    {
        const auto path = wallet_path();
        // Held only to the end of this block, because creating the wallet changes the same
        // settings.
        auto settings = m_app->settings.lock();
        app::set_verified(settings->verified, path, true);
        ASSERT_TRUE(app::save_settings(*settings, m_dir));
    }
    ASSERT_TRUE(app::onboard_new_body(m_app, secret(PASSPHRASE), secret(PASSPHRASE)));
    EXPECT_FALSE(app::is_verified(app::load_settings(m_dir).verified, wallet_path()));
    EXPECT_TRUE(app::app_state(*m_app)->needs_backup);
}

// Here the entry is set in memory only. Clearing it needs a settings write, which fails, and the
// creation must then be undone as a whole: file, unlocked flag, pending setup and the state shown
// to the pages.
TEST_F(OnboardingRegtest, ANewWalletWhoseStaleEntryCannotBeClearedIsNotKept)
{
    {
        const auto path = wallet_path();
        auto settings = m_app->settings.lock();
        app::set_verified(settings->verified, path, true);
    }
    // The settings file cannot be replaced: a folder stands in its way.
    std::filesystem::create_directories(settings_file() / "in-the-way");
    const auto answer = app::onboard_new_body(m_app, secret(PASSPHRASE), secret(PASSPHRASE));
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().starts_with("Cannot write settings: ")) << answer.error();
    EXPECT_FALSE(std::filesystem::exists(wallet_path()));
    EXPECT_FALSE(m_app->unlocked);
    EXPECT_FALSE(m_app->onboarding.lock()->has_value());
    const auto view = *app::app_state(*m_app);
    EXPECT_FALSE(view.has_wallet);
    EXPECT_FALSE(view.needs_backup);
}

// Covers both outcomes: an unverified wallet loses its file, while one whose path is in the
// verified list keeps it.
TEST_F(OnboardingRegtest, DiscardDeletesTheUnfinishedWallet)
{
    ASSERT_TRUE(app::onboard_new_body(m_app, secret(PASSPHRASE), secret(PASSPHRASE)));
    ASSERT_TRUE(std::filesystem::exists(wallet_path()));
    ASSERT_TRUE(app::onboard_reveal(*m_app));
    ASSERT_TRUE(app::onboard_discard_body(m_app));
    EXPECT_FALSE(std::filesystem::exists(wallet_path()));
    EXPECT_FALSE(m_app->unlocked);
    // No worker handle may be left behind for a wallet that is gone.
    EXPECT_FALSE(m_app->worker.lock()->has_value());
    const auto view = *app::app_state(*m_app);
    EXPECT_FALSE(view.has_wallet);
    EXPECT_FALSE(view.needs_backup);

    // A path that entered the verified list meanwhile keeps its file.
    ASSERT_TRUE(app::onboard_new_body(m_app, secret(PASSPHRASE), secret(PASSPHRASE)));
    {
        const auto path = wallet_path();
        auto settings = m_app->settings.lock();
        app::set_verified(settings->verified, path, true);
    }
    // The discard still reports success although the file stays.
    ASSERT_TRUE(app::onboard_discard_body(m_app));
    EXPECT_TRUE(std::filesystem::exists(wallet_path()));
}

TEST_F(OnboardingRegtest, RestoreWithABirthday)
{
    testsupport_app::CapturedLog log;
    EXPECT_EQ(app::restore_wallet_body(m_app, secret(TEST_PHRASE), secret(PASSPHRASE), secret(PASSPHRASE), "12x")
                  .error(),
              "The birthday height must be a block number, like 12000.");
    // This is 2^32, one above the largest 32-bit height 4,294,967,295. The commas are accepted as
    // separators, so the refusal is about size and not about form.
    EXPECT_EQ(app::restore_wallet_body(m_app, secret(TEST_PHRASE), secret(PASSPHRASE), secret(PASSPHRASE),
                                       "4,294,967,296")
                  .error(),
              "That birthday height is too large.");
    EXPECT_EQ(
        app::restore_wallet_body(m_app, secret(TEST_PHRASE), secret(PASSPHRASE), secret(PASSPHRASE), " 0 ").error(),
        "The birthday height starts at 1.");
    // All three refusals come before anything is written to disk.
    EXPECT_FALSE(std::filesystem::exists(wallet_path()));

    const auto restored =
        app::restore_wallet_body(m_app, secret(TEST_PHRASE), secret(PASSPHRASE), secret(PASSPHRASE), " 1,000 ");
    ASSERT_TRUE(restored) << restored.error();
    EXPECT_TRUE(m_app->unlocked);
    // Spaces and comma are dropped from " 1,000 " and the height is used as typed, without the
    // extra 1 a new wallet adds to the tip.
    EXPECT_EQ(open_wallet_birthday(), 1000u);
    EXPECT_FALSE(m_app->onboarding.lock()->has_value());  // a restored wallet counts as backed up
    EXPECT_TRUE(app::is_verified(app::load_settings(m_dir).verified, wallet_path()));
    EXPECT_FALSE(app::app_state(*m_app)->needs_backup);
    ASSERT_TRUE(app::receive_address(*m_app));
    {
        const auto slot = m_app->wallet.lock();
        EXPECT_TRUE(wallet::phrase_matches(**slot, TEST_PHRASE));
        // The own-node settings from SetUp must have become the address of the node this test
        // started.
        EXPECT_EQ((*slot)->data.rpc.url, m_node->url());
    }
    // The restore hands back no word list, so the words to search for come from the test phrase
    // itself.
    expect_nothing_secret(log, app::setup_from_phrase(TEST_PHRASE, false).words);
}

}  // namespace
