// The lifecycle commands without a node: where the start page goes, the
// passphrase and birthday checks, unlock (a wrong passphrase, a wallet held
// by another process, verified or not), lock and discard.

#include "app/src/commands/lifecycle_commands.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/src/onboarding/onboarding_commands.hpp"
#include "app/src/onboarding/onboarding_setup.hpp"
#include "app/tests/support/captured_log.hpp"
#include "app/tests/support/lifecycle_fixture.hpp"
#include "app/tests/support/scratch.hpp"
#include "tests/support/bounded_child.hpp"

namespace {

using testsupport_app::TEST_PASSPHRASE;
using testsupport_app::TEST_PHRASE;

// The tests compare these sentences whole with the error text of the answer, so rewording one in
// the commands means changing it here too.
const std::string LENGTH_SENTENCE = "Use a passphrase of at least 10 characters.";
const std::string MISMATCH_SENTENCE = "The two passphrases don\u2019t match.";
const std::string EXISTS_SENTENCE = "A wallet already exists for this network.";

class Lifecycle : public testsupport_app::LifecycleTest {
protected:
    // The test wallet at the network's path, its file closed again.
    void put_wallet_file() { (void)restored_wallet(chain::Network::Testnet, unreachable_node(), "testnet.wallet"); }

    // Port 1 of the loopback address normally has no listener, so a worker started by unlock finds
    // no node there and the tests need no network.
    static wallet::RpcConfig unreachable_node() { return {"http://127.0.0.1:1", std::nullopt, 1, wallet::RpcMode::Custom}; }

    // Puts the wallet's path on the verified list in the app's settings. The path is worked out
    // before the settings are locked, so the lock covers just the change to the list.
    void mark_verified()
    {
        const auto path = wallet_path();
        auto settings = m_app->settings.lock();
        app::set_verified(settings->verified, path, true);
    }

    // Asks app_state afresh on each call, so a test can compare the answers before and after a
    // step.
    app::AppStateView state() { return *app::app_state(*m_app); }
};

TEST_F(Lifecycle, AppStateWithoutAWallet)
{
    const auto view = state();
    EXPECT_FALSE(view.has_wallet);
    EXPECT_FALSE(view.unlocked);
    EXPECT_FALSE(view.needs_backup);
    EXPECT_EQ(view.network, chain::Network::Testnet);
}

// needs_backup has two independent sources: a wallet file whose path is missing from the verified
// list, and a setup held in the onboarding slot. The test takes them one after the other.
TEST_F(Lifecycle, AppStateOfAWalletFile)
{
    put_wallet_file();
    EXPECT_TRUE(state().has_wallet);
    EXPECT_TRUE(state().needs_backup);  // not in the verified list
    mark_verified();
    EXPECT_FALSE(state().needs_backup);

    // A setup in progress asks for the backup even when the file is gone.
    *m_app->onboarding.lock() = app::setup_from_phrase(TEST_PHRASE, true);
    // The path is on the verified list by now and the file is gone, so the setup alone can make
    // needs_backup true below.
    std::filesystem::remove(wallet_path());
    EXPECT_FALSE(state().has_wallet);
    EXPECT_TRUE(state().needs_backup);
}

TEST_F(Lifecycle, PassphraseChecks)
{
    struct Case {
        const char* passphrase;
        const char* confirm;
        std::string answer;
    };
    // The limit counts characters, not bytes: nine euro signs take 27 bytes and are still too
    // short, while ten accented letters pass the length check and fail on the confirmation
    // instead. The first pair breaks both rules and so fixes which sentence wins.
    const std::vector<Case> cases = {
        {"abc", "xyz", LENGTH_SENTENCE},                                       // length first
        {"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", "", LENGTH_SENTENCE},  // 9 characters
        {"\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac", "", LENGTH_SENTENCE},  // 9 characters, 27 bytes
        {"0123456789", "0123456789 ", MISMATCH_SENTENCE},                       // 10: long enough; not trimmed
        {"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", "x", MISMATCH_SENTENCE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.passphrase);
        // Creating and restoring must give the same sentence for the same pair; the restore gets a
        // valid phrase and no birthday, so nothing but the passphrase can stop it.
        EXPECT_EQ(app::onboard_new_body(m_app, secret(c.passphrase), secret(c.confirm)).error(), c.answer);
        EXPECT_EQ(app::restore_wallet_body(m_app, secret(TEST_PHRASE), secret(c.passphrase), secret(c.confirm),
                                           std::nullopt)
                      .error(),
                  c.answer);
    }
    // Ten refused calls, two for each case, must not have left a wallet file behind.
    EXPECT_FALSE(std::filesystem::exists(wallet_path()));
}

TEST_F(Lifecycle, BirthdayChecks)
{
    const std::string NOT_A_NUMBER = "The birthday height must be a block number, like 12000.";
    const std::string TOO_LARGE = "That birthday height is too large.";
    const std::string ZERO = "The birthday height starts at 1.";
    struct Case {
        std::optional<std::string> birthday;
        std::string answer;  // empty: accepted
    };
    // Blanks around the number are trimmed, the no-break and ideographic spaces included, and
    // commas are dropped, so " 12,000" with its trailing wide space passes but "1 2" does not. An
    // empty field means no birthday, yet a lone comma is refused. 4294967295 is the largest 32-bit
    // value and one more is too large; the twenty nines overflow 64 bits as well and must not wrap
    // round to an accepted height. The digit U+0661 is refused because it is not ASCII.
    const std::vector<Case> cases = {
        {std::nullopt, ""}, {"", ""},           {" \t\u00a0", ""},        {" 12,000\u3000", ""},   {"0012", ""},
        {"4294967295", ""}, {"1 2", NOT_A_NUMBER}, {"+5", NOT_A_NUMBER},   {",", NOT_A_NUMBER},     {"12a", NOT_A_NUMBER},
        {"\u0661", NOT_A_NUMBER}, {"4294967296", TOO_LARGE}, {"99999999999999999999", TOO_LARGE}, {"0", ZERO}, {"0,0", ZERO},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.birthday.value_or("(null)"));
        const auto answer = app::restore_check_birthday(c.birthday);
        if (c.answer.empty()) EXPECT_TRUE(answer) << answer.error();
        else EXPECT_EQ(answer.error(), c.answer);
    }
}

TEST_F(Lifecycle, RestoreChecksThePhraseFirst)
{
    // Phrase, passphrase, confirmation and birthday are all bad here, and the phrase's sentence
    // wins. The second call has a good phrase and passphrase, so it gets as far as the birthday.
    EXPECT_EQ(app::restore_wallet_body(m_app, secret("not a phrase"), secret("abc"), secret("xyz"), "0").error(),
              "That is not a valid recovery phrase. Check the words and their order.");
    EXPECT_EQ(app::restore_wallet_body(m_app, secret(TEST_PHRASE), secret("0123456789"), secret("0123456789"), "0")
                  .error(),
              "The birthday height starts at 1.");
}

TEST_F(Lifecycle, NoSecondWalletForANetwork)
{
    put_wallet_file();
    // The file's content is kept to show that neither refused command rewrites the existing
    // wallet.
    const auto before = app_tests::read_text(wallet_path());
    EXPECT_EQ(app::onboard_new_body(m_app, secret("0123456789"), secret("0123456789")).error(), EXISTS_SENTENCE);
    EXPECT_EQ(
        app::restore_wallet_body(m_app, secret(TEST_PHRASE), secret("0123456789"), secret("0123456789"), std::nullopt)
            .error(),
        EXISTS_SENTENCE);
    EXPECT_EQ(app_tests::read_text(wallet_path()), before);
    // A setup left behind by a refusal would make app_state ask for a backup check.
    EXPECT_FALSE(m_app->onboarding.lock()->has_value());
}

TEST_F(Lifecycle, UnlockWithAWrongPassphrase)
{
    put_wallet_file();
    EXPECT_EQ(app::unlock_body(m_app, secret("wrong passphrase")).error(),
              "Wrong passphrase (or the wallet file was modified)");
    EXPECT_FALSE(m_app->unlocked);
    EXPECT_FALSE(m_app->onboarding.lock()->has_value());
}

TEST_F(Lifecycle, UnlockWhileAnotherProcessHoldsTheWallet)
{
    put_wallet_file();
    // The child reports through ready with one byte. Nothing is ever written to release: closing
    // its write end is the signal, which the child sees as end of file.
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    // The child inherits both ends of both pipes, so each side closes the ends it does not use. If
    // the child kept release[1], its own read would never reach end of file; if the parent kept
    // ready[1], a child that died early would leave the parent waiting.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The other process: opens the wallet, says so, and holds it until
        // the test closes its end of the release pipe.
        ::close(ready[0]);
        ::close(release[1]);
        // The result stays in scope while the child waits below, which keeps the wallet open and
        // its lock held.
        auto held = wallet::open_wallet(wallet_path(), TEST_PASSPHRASE);
        const char byte = held ? '1' : '0';
        (void)!::write(ready[1], &byte, 1);
        // The read blocks until the parent lets go. The child then leaves through _exit, so it
        // neither goes on with the test run nor runs the exit handlers copied from the parent.
        char ignored = 0;
        (void)!::read(release[0], &ignored, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char byte = 0;
    // Waits until the child has tried to open the wallet; unlocking earlier would race with it. A
    // byte of '0' tells a failed open from a dead child, which gives a count of 0.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    EXPECT_EQ(byte, '1');

    EXPECT_EQ(app::unlock_body(m_app, secret(TEST_PASSPHRASE)).error(),
              "This wallet is open in another program (another Vorlane Wallet window or the vorlane-wallet command "
              "line). Close it there, then try again.");
    EXPECT_FALSE(m_app->unlocked);

    ::close(release[1]);
    int status = 0;
    // Closing the pipe merely wakes the child. Waiting for its exit makes sure that its file lock
    // is gone before the next unlock.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(ready[0]);
    // Once the other process is gone the wallet opens here.
    EXPECT_TRUE(app::unlock_body(m_app, secret(TEST_PASSPHRASE)));
    EXPECT_TRUE(m_app->unlocked);
}

// A named pipe in the wallet file's place: unlock answers at once that it is
// not a file, instead of waiting for ever to read it.
TEST_F(Lifecycle, UnlockOfAPipeInTheWalletsPlaceAnswers)
{
    const auto path = wallet_path();
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // has_wallet is true for a pipe as well, so unlock has to cope with one.
    EXPECT_TRUE(state().has_wallet);
    // Opening a pipe for reading normally blocks until a writer comes, and none does here. The
    // unlock runs in a child process so that a hang shows up as a missing answer instead of
    // stopping the test program.
    const auto answer = testsupport::answer_from_child([&]() -> std::string {
        auto unlocked = app::unlock_body(m_app, secret(TEST_PASSPHRASE));
        return unlocked ? std::string("unlocked") : unlocked.error();
    });
    ASSERT_TRUE(answer) << "unlock did not answer";
    EXPECT_EQ(*answer, "I/O error: not a regular file: " + path.string());
    EXPECT_FALSE(m_app->unlocked);
}

TEST_F(Lifecycle, UnlockOfAVerifiedWalletStartsNoBackupCheck)
{
    testsupport_app::CapturedLog log;
    put_wallet_file();
    mark_verified();
    const auto answer = app::unlock_body(m_app, secret(TEST_PASSPHRASE));
    ASSERT_TRUE(answer) << answer.error();
    // The value tells whether a backup check follows: false for a verified wallet, true for the
    // unverified one in the next test.
    EXPECT_FALSE(*answer);
    EXPECT_TRUE(m_app->unlocked);
    EXPECT_TRUE(m_app->worker.lock()->has_value());
    EXPECT_FALSE(m_app->onboarding.lock()->has_value());
    EXPECT_FALSE(state().needs_backup);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(Lifecycle, UnlockOfAnUnverifiedWalletReplacesAnEarlierSetup)
{
    testsupport_app::CapturedLog log;
    put_wallet_file();
    {
        // This setup has other words and is already revealed, so anything left over from it would
        // show in the checks below.
        app::OnboardingSetup earlier = app::setup_from_phrase("a b c d e f", true);
        earlier.revealed = true;
        *m_app->onboarding.lock() = std::move(earlier);
    }
    const auto answer = app::unlock_body(m_app, secret(TEST_PASSPHRASE));
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_TRUE(*answer);
    {
        // The inner block gives the onboarding slot back before state() is called, which reads
        // that slot too.
        const auto setup = m_app->onboarding.lock();
        ASSERT_TRUE(setup->has_value());
        EXPECT_EQ((*setup)->words, app::setup_from_phrase(TEST_PHRASE, false).words);
        EXPECT_FALSE((*setup)->revealed);
        EXPECT_FALSE((*setup)->created_wallet);
    }
    EXPECT_TRUE(state().needs_backup);

    // Discard only closes a wallet that unlock opened; its file stays, and
    // the next unlock shows the phrase again.
    ASSERT_TRUE(app::onboard_discard_body(m_app));
    EXPECT_FALSE(m_app->unlocked);
    EXPECT_FALSE(m_app->worker.lock()->has_value());
    EXPECT_TRUE(std::filesystem::exists(wallet_path()));
    // True once more, because discarding the check did not put the wallet on the verified list.
    EXPECT_TRUE(*app::unlock_body(m_app, secret(TEST_PASSPHRASE)));
    EXPECT_EQ(app::onboard_reveal(*m_app)->size(), 24u);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(Lifecycle, DiscardWithoutASetupChangesNothing)
{
    put_wallet_file();
    mark_verified();
    // The wallet is verified, so this unlock leaves no setup, and the discard must succeed without
    // closing the open wallet.
    ASSERT_TRUE(app::unlock_body(m_app, secret(TEST_PASSPHRASE)));
    EXPECT_TRUE(app::onboard_discard_body(m_app));
    EXPECT_TRUE(m_app->unlocked);
    EXPECT_TRUE(m_app->worker.lock()->has_value());
}

TEST_F(Lifecycle, LockClosesTheWalletAndStopsTheWorker)
{
    put_wallet_file();
    ASSERT_TRUE(app::unlock_body(m_app, secret(TEST_PASSPHRASE)));
    // Copied before locking, because lock empties the worker slot and the flag is read afterwards.
    const auto stop = m_app->worker.lock()->value().stop;
    // A null preview is enough, since the test looks at nothing but whether the map is emptied.
    m_app->previews.lock()->emplace("id", nullptr);

    ASSERT_TRUE(app::lock_wallet_body(m_app));
    EXPECT_FALSE(m_app->unlocked);
    EXPECT_TRUE(*stop);
    EXPECT_FALSE(m_app->worker.lock()->has_value());
    EXPECT_FALSE(m_app->wallet.lock()->has_value());
    EXPECT_TRUE(m_app->previews.lock()->empty());
    // The wallet is unverified, so the unlock had put a setup here for lock to clear.
    EXPECT_FALSE(m_app->onboarding.lock()->has_value());
    EXPECT_TRUE(m_app->view.lock()->transparent_address.empty());
    // The file lock is released: the wallet opens again.
    EXPECT_TRUE(wallet::open_wallet(wallet_path(), TEST_PASSPHRASE));

    // With no wallet open it still clears the previews and the setup.
    m_app->previews.lock()->emplace("id", nullptr);
    *m_app->onboarding.lock() = app::setup_from_phrase(TEST_PHRASE, false);
    EXPECT_TRUE(app::lock_wallet_body(m_app));
    EXPECT_TRUE(m_app->previews.lock()->empty());
    EXPECT_FALSE(m_app->onboarding.lock()->has_value());
}

}  // namespace
