// Readers of the display cache answer at once while a confirmation proves
// and saves under the wallet slot, against the regtest node.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/src/commands/view_commands.hpp"
#include "app/src/commands/wallet_operation.hpp"
#include "app/src/worker/sync_worker.hpp"
#include "app/tests/support/app_fixture.hpp"
#include "wallet/src/keys/transparent.hpp"
#include "wallet/src/wallet/confirm.hpp"
#include "wallet/src/wallet/preview.hpp"
#include "wallet/tests/support/regtest.hpp"
#include "wallet/tests/support/send_fixtures.hpp"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Measures whether the overview and the history can be read while another thread holds the wallet
// for a shielding. The test funds a wallet on a local node, syncs it to fill the cache, then
// starts the confirmation and reads as soon as that thread is inside the wallet operation. The two
// durations are compared at the end.
class CacheReadDuringConfirm : public testsupport_app::AppStateTest {
protected:
    // Taking the wallet out comes first, while the state and the node still exist; the node member
    // is destroyed only after this method.
    void TearDown() override
    {
        (void)app::install_wallet(m_app, std::nullopt);
        AppStateTest::TearDown();
    }
    wallet_tests::RegtestNode node;
};

TEST_F(CacheReadDuringConfirm, OverviewAnswersWhileAShieldingIsProved)
{
    ASSERT_TRUE(node.started()) << node.failure();
    wallet::Wallet w = restored_wallet(chain::Network::Regtest, node.config(), "x.wallet", 1);
    const std::string address = w.addresses[0];
    ASSERT_TRUE(node.generate(1, address));
    // A block reward can be spent only after 100 more blocks. They pay another address, so the
    // wallet's total stays at one reward, 6.25.
    ASSERT_TRUE(node.generate(100, wallet::encode_t_address(chain::Network::Regtest, wallet::PubkeyHash{})));
    ASSERT_TRUE(app::install_wallet(m_app, std::move(w)));
    app::sync_now_and_wait(*m_app, 45s);
    for (int i = 0; i < 200 && !app::wallet_overview(*m_app)->sync.ok; ++i) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(app::wallet_overview(*m_app)->sync.ok) << app::wallet_overview(*m_app)->sync.label;

    std::atomic<bool> confirming = false;
    // A plain variable is enough: the thread writes it, and it is read only after the join.
    Clock::duration held_for{};
    std::thread confirm([&] {
        auto signed_tx = app::with_wallet(*m_app, "confirm shield", [&](wallet::Wallet& wallet) {
            const auto start = Clock::now();
            // Set inside the callback, so the reader starts only once the wallet is held.
            confirming = true;
            auto preview = wallet::preview_shield(wallet, std::nullopt);
            if (!preview) return std::expected<wallet::SignedTx, wallet::WalletError>(std::unexpected(preview.error()));
            wallet::ConfirmContext context = wallet::default_confirm_context();
            context.load_params = wallet_tests::load_test_params;
            auto result = wallet::confirm_preview(wallet, *preview, context);
            held_for = Clock::now() - start;
            return result;
        });
        EXPECT_TRUE(signed_tx) << signed_tx.error();
    });
    while (!confirming) std::this_thread::yield();
    const auto start = Clock::now();
    const auto overview = app::wallet_overview(*m_app);
    const auto history = app::wallet_history(*m_app);
    const auto read_took = Clock::now() - start;
    // Joined before the assertions, since a failed one returns from the test and destroying a
    // running thread ends the process.
    confirm.join();
    ASSERT_TRUE(overview);
    ASSERT_TRUE(history);
    EXPECT_EQ(overview->total, "6.25000000 VLN");
    EXPECT_LT(read_took, 50ms);
    // Guards against an empty success: if the reads took 10 ms, the confirmation must have lasted
    // over 40 ms.
    EXPECT_GT(held_for, 4 * read_took) << "the confirmation was too quick to show anything";
    // The wrapper refreshed the cache after the confirmation: the pending shielding.
    EXPECT_EQ(m_app->view.lock()->history_entries.front().height, std::nullopt);
}

}  // namespace
