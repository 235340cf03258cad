// The wallet slot's bounded wait, the operation wrapper with its refusal and
// failure lines and its cache refresh, and the shared guards.

#include "app/src/commands/wallet_operation.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "app/src/commands/command_reply.hpp"
#include "app/src/commands/command_table.hpp"
#include "app/tests/support/app_fixture.hpp"
#include "app/tests/support/captured_log.hpp"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// The same constant goes into the restored wallets and is compared with the view cache's
// node_config, so both sides of that check stay equal when it changes.
const wallet::RpcConfig LOCAL_NODE{"http://127.0.0.1:1", std::nullopt, 15, wallet::RpcMode::Custom};

class WalletSlot : public testsupport_app::AppStateTest {
protected:
    // Puts a restored wallet in the slot and marks the app unlocked. The slot's guard is a
    // temporary that ends with its statement, so a with_wallet call later in the same test finds
    // the slot free.
    void put_wallet(chain::Network network = chain::Network::Regtest)
    {
        *m_app->wallet.lock() = restored_wallet(network, LOCAL_NODE);
        m_app->unlocked = true;
    }
};

// Holds the slot on another thread until `release` is set, or at most for
// `safety` (reported in `held_to_the_end`), so that the test, not the
// machine's speed, decides when the slot comes free.
class SlotHolder {
public:
    // Returns only once the thread really has the slot. Otherwise a test could ask for the slot
    // before the holder had taken it and succeed where it expects a refusal.
    SlotHolder(app::AppState& state, std::chrono::seconds safety)
        : m_thread([this, &state, safety] {
              // Declared before the mutex lock, so it is destroyed after it, at the end of the
              // lambda. The slot therefore stays taken through the whole wait, while the wait
              // itself gives up only m_mutex.
              auto held = state.wallet.lock();
              std::unique_lock lock(m_mutex);
              m_taken = true;
              m_changed.notify_all();
              // wait_for returns the predicate's last value, so it is false only when the safety
              // time ran out with m_release still unset. The negation records that case.
              m_held_to_the_end = !m_changed.wait_for(lock, safety, [this] { return m_release; });
          })
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_taken; });
    }
    // An ASSERT that returns early still gets here, and a std::thread destroyed while joinable
    // would end the program. After an explicit release the second call finds nothing left to join.
    ~SlotHolder() { release(); }

    // Lets the slot go and waits until it is free; whether the holder had
    // to give it up at its safety limit instead.
    bool release()
    {
        {
            // The flag changes under the mutex, so the thread cannot miss the notification between
            // testing the predicate and going to sleep.
            std::lock_guard lock(m_mutex);
            m_release = true;
        }
        m_changed.notify_all();
        // After the join the slot is free again, and m_held_to_the_end can be read without the
        // mutex because its writer has finished.
        if (m_thread.joinable()) m_thread.join();
        return m_held_to_the_end;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_taken = false;
    bool m_release = false;
    bool m_held_to_the_end = false;
    // Declared last because members are initialised in declaration order: the thread uses the
    // mutex, the condition variable and the flags as soon as it starts.
    std::thread m_thread;
};

TEST_F(WalletSlot, FreeSlotIsTakenAtOnceAndBusyOneAfterItsLimit)
{
    // A free slot is taken on the first try, before any wait.
    EXPECT_TRUE(app::acquire_wallet(m_app->wallet, 0ms));

    // The 60 s limit lies far above the 200 ms wait under test, so the slot cannot come free by
    // itself before the wait gives up.
    SlotHolder holder(*m_app, 60s);
    const auto busy_start = Clock::now();
    auto busy = app::acquire_wallet(m_app->wallet, 200ms);
    const auto waited = Clock::now() - busy_start;
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error(), "The wallet is busy signing or saving. Try again in a moment.");
    // Only the lower bound is checked, since a loaded machine may wake the waiting thread later
    // than 200 ms.
    EXPECT_GE(waited, 200ms);
    // It gave up while the slot was still held, not when the holder let go.
    EXPECT_FALSE(holder.release());
    EXPECT_TRUE(app::acquire_wallet(m_app->wallet, 2s));
}

TEST_F(WalletSlot, HeldForTwentySecondsGivesTheBusySentenceAndTheRefusalLine)
{
    // No wallet is put in the slot here, yet the answer is the busy sentence and not the locked
    // one: the wait for the slot comes before the look at its content. The limit is with_wallet's
    // own, so this test takes at least 20 s to run.
    testsupport_app::CapturedLog log;
    SlotHolder holder(*m_app, 60s);
    const auto start = Clock::now();
    bool ran = false;
    auto result = app::with_wallet(*m_app, "send", [&](wallet::Wallet&) -> std::expected<int, wallet::WalletError> {
        ran = true;
        return 1;
    });
    EXPECT_GE(Clock::now() - start, 20s);
    EXPECT_FALSE(holder.release());
    ASSERT_FALSE(result);
    EXPECT_FALSE(ran);
    EXPECT_EQ(result.error(), "The wallet is busy signing or saving. Try again in a moment.");
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "ERROR send: refused, The wallet is busy signing or saving. Try again in a moment."}));
}

TEST_F(WalletSlot, LockedWithoutAWallet)
{
    // The first argument after the state decides on logging: std::nullopt refuses without a line,
    // while a name such as "shield" starts the refusal's line.
    testsupport_app::CapturedLog log;
    auto op = [](wallet::Wallet&) -> std::expected<void, wallet::WalletError> { return {}; };
    EXPECT_EQ(app::with_wallet(*m_app, std::nullopt, op).error(), "The wallet is locked.");
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(app::with_wallet(*m_app, "shield", op).error(), "The wallet is locked.");
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"ERROR shield: refused, wallet locked"}));
}

TEST_F(WalletSlot, FailedOperationStillRefreshesTheCache)
{
    put_wallet();
    testsupport_app::CapturedLog log;
    const std::string addr35 = "tmA1b2C3d4E5f6G7h8J9k1L2m3N4p5Q6r7S";
    auto result = app::with_wallet(*m_app, "send", [&](wallet::Wallet& w) -> std::expected<int, wallet::WalletError> {
        w.data.transparent.height = 42;  // what the operation changed stays
        return std::unexpected(wallet::WalletError::invalid_address(addr35));
    });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Invalid address: " + addr35);
    // The caller gets the whole 35-character address, but the log line keeps only its first six
    // characters, "tmA1b2", and an ellipsis.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"ERROR send: failed, InvalidAddress: Invalid address: tmA1b2\u2026"}));
    // Copies the cache in one statement, so the view's lock is gone before the checks below run.
    const app::ViewCache cache = *m_app->view.lock();
    EXPECT_EQ(cache.heights.transparent_height, 42u);
    EXPECT_TRUE(cache.balances);
    EXPECT_EQ(cache.wallet_network, chain::Network::Regtest);
    EXPECT_EQ(cache.node_config, LOCAL_NODE);
    EXPECT_EQ(cache.heights.scan_birthday, 1u);
    EXPECT_FALSE(cache.transparent_address.empty());
    EXPECT_FALSE(cache.shielded_address.empty());
}

TEST_F(WalletSlot, ExceptionInAnOperationLeavesTheSlotUsableAndAnswersInternalError)
{
    put_wallet();
    // answer_guarded turns the exception into a fixed sentence. The exception's own text, "broken
    // invariant", does not reach the reply.
    const auto reply = app::answer_guarded("send_preview", [&]() -> app::CommandReply {
        auto r = app::with_wallet(*m_app, "send", [](wallet::Wallet& w) -> std::expected<int, wallet::WalletError> {
            w.data.transparent.height = 7;
            throw std::runtime_error("broken invariant");
        });
        return app::reply_of(r);
    });
    EXPECT_EQ(reply.error(), "Internal error.");
    EXPECT_EQ(m_app->view.lock()->heights.transparent_height, 7u);  // refreshed all the same
    // This call succeeds only if the exception released the slot on its way out. It also reads
    // back 7, so the change made before the throw was kept.
    auto next = app::with_wallet(*m_app, std::nullopt,
                                 [](wallet::Wallet& w) -> std::expected<std::uint32_t, wallet::WalletError> {
                                     return w.data.transparent.height;
                                 });
    ASSERT_TRUE(next);
    EXPECT_EQ(*next, 7u);
}

TEST_F(WalletSlot, BackupGuard)
{
    EXPECT_TRUE(app::require_backup_checked(*m_app));
    // An onboarding value that is present means the phrase check is still open, and that alone
    // turns the guard's answer into a refusal.
    m_app->onboarding.lock()->emplace();
    EXPECT_EQ(app::require_backup_checked(*m_app).error(), "Finish checking your recovery phrase first.");
}

TEST_F(WalletSlot, CoinbasePermissionFollowsTheSettingsOfTheWalletsNetwork)
{
    wallet::Wallet w = restored_wallet(chain::Network::Testnet, LOCAL_NODE);
    {
        // The guard lives in its own block, so the settings are unlocked before
        // apply_coinbase_setting is called.
        auto s = m_app->settings.lock();
        s->network = chain::Network::Regtest;
        s->allow_unshielded_coinbase = true;
    }
    // Starts as true so that the false below proves the call wrote the field. The settings do
    // allow it, but for Regtest, and the wallet is on Testnet; once both name Testnet the
    // permission is carried over.
    w.allow_unshielded_coinbase = true;
    EXPECT_TRUE(app::apply_coinbase_setting(*m_app, w));
    EXPECT_FALSE(w.allow_unshielded_coinbase);
    m_app->settings.lock()->network = chain::Network::Testnet;
    EXPECT_TRUE(app::apply_coinbase_setting(*m_app, w));
    EXPECT_TRUE(w.allow_unshielded_coinbase);
}

}  // namespace
