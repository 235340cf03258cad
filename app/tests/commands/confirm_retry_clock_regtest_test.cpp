// The confirmation's one retry after a NotSynced refusal checks the
// preview's age by the clock of the retry, not of the first attempt: a
// preview that passed its 600 s while the command waited for the worker is
// refused as stale, and nothing reaches the regtest node.

#include "app/src/commands/send_commands.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/src/state/user_message.hpp"
#include "app/src/worker/sync_worker.hpp"
#include "app/tests/support/captured_log.hpp"
#include "app/tests/support/eventually.hpp"
#include "app/tests/support/regtest_app_fixture.hpp"
#include "app/tests/support/worker_stand_in.hpp"
#include "platform/src/process.hpp"
#include "wallet/src/keys/transparent.hpp"

namespace {

using chain::Network;
using testsupport_app::eventually;

class ConfirmRetryClock : public testsupport_app::RegtestAppTest {
protected:
    void SetUp() override
    {
        RegtestAppTest::SetUp();
        use_own_node_with_coinbase();
    }
};

TEST_F(ConfirmRetryClock, TheRetryAfterNotSyncedReadsTheClockAgain)
{
    install_wallet_with_coinbase();
    const std::string stranger = wallet::encode_t_address(Network::Regtest, wallet::PubkeyHash{});
    ASSERT_TRUE(m_node->call("generatetoaddress", {1, m_app->view.lock()->transparent_address}));
    ASSERT_TRUE(m_node->call("generatetoaddress", {100, stranger}));
    const auto preview = app::send_preview_body(*m_app, {stranger, "1", false, std::nullopt, false});
    ASSERT_TRUE(preview) << preview.error();

    const app::WorkerHandle stand_in = testsupport_app::stand_in_for_the_worker(*m_app);
    std::uint32_t tip = 0;
    {
        // One block behind the node: the first attempt is refused NotSynced.
        const auto slot = m_app->wallet.lock();
        ASSERT_TRUE((*slot)->node);
        tip = (*slot)->node->blocks;
        (*slot)->node->blocks = tip + 1;
    }

    testsupport_app::CapturedLog log;
    std::optional<app::CommandResult<std::string>> confirmed;
    std::thread confirming([&] { confirmed = app::send_confirm_body(*m_app, preview->id); });
    // The refused attempt is followed by a kick and a wait for a pass.
    EXPECT_TRUE(eventually([&] { return testsupport_app::kicked(stand_in); }));
    std::uint64_t now = 0;
    {
        // The preview is exactly 600 s old by every clock read up to `now`,
        // the first attempt's included; the wallet is caught up again.
        const auto slot = m_app->wallet.lock();
        now = platform::unix_seconds_now();
        (*slot)->previews.at(preview->id).created = now - 600;
        (*slot)->node->blocks = tip;
    }
    // The pass ends once the clock has moved on: the retry reads a later second.
    EXPECT_TRUE(eventually([&] { return platform::unix_seconds_now() > now; }));
    testsupport_app::end_the_wait_for_a_pass(*m_app);
    confirming.join();

    ASSERT_TRUE(confirmed);
    const wallet::WalletError stale = wallet::WalletError::preview_stale("preview older than 10 minutes");
    EXPECT_EQ(confirmed->has_value() ? "signed " + **confirmed : confirmed->error(), app::user_message(stale));
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u) << log.all_text();
    EXPECT_TRUE(lines[0].starts_with("INFO confirm transparent: signing and broadcasting, amount 1.00000000"));
    EXPECT_TRUE(lines[1].starts_with("ERROR confirm transparent: failed, PreviewStale: ")) << lines[1];
    EXPECT_TRUE(m_node->call("getrawmempool")->empty());
    EXPECT_TRUE((*m_app->wallet.lock())->data.pending.empty());
}

}  // namespace
