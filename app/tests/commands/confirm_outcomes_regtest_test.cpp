// What send_confirm keeps, forgets, saves and logs after each way a
// confirmation can end short of a broadcast that the node took, against the
// regtest node: the node refuses the transaction (a double spend), the node
// cannot be reached, and the wallet is found behind the node once (the
// retry after a worker pass signs and sends) or twice (the command gives up).

#include "app/src/commands/send_commands.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/src/state/user_message.hpp"
#include "app/src/worker/sync_worker.hpp"
#include "app/tests/support/captured_log.hpp"
#include "app/tests/support/eventually.hpp"
#include "app/tests/support/regtest_app_fixture.hpp"
#include "app/tests/support/worker_stand_in.hpp"
#include "tools/regtest_node/src/faults.hpp"
#include "wallet/src/keys/transparent.hpp"
#include "wallet/src/records/wallet_data.hpp"
#include "wallet/src/storage/wallet_file.hpp"
#include "wallet/src/wallet/broadcast.hpp"
#include "wallet/src/wallet/confirm.hpp"
#include "wallet/src/wallet/preview.hpp"
#include "wallet/src/wallet/rescan.hpp"
#include "wallet/src/wallet/sync.hpp"

namespace {

using chain::Network;
using testsupport_app::eventually;

constexpr std::string_view NO_LONGER_VALID = "This preview is no longer valid. Review the send again.";

class ConfirmOutcomes : public testsupport_app::RegtestAppTest {
protected:
    // A wallet with one mature coinbase coin of its own, a preview of a
    // payment of 1 coin from it, and the test in the worker's place.
    void SetUp() override
    {
        RegtestAppTest::SetUp();
        use_own_node_with_coinbase();
        install_wallet_with_coinbase();
        ASSERT_TRUE(m_node->call("generatetoaddress", {1, m_app->view.lock()->transparent_address}));
        ASSERT_TRUE(m_node->call("generatetoaddress", {100, stranger()}));
        auto preview = app::send_preview_body(*m_app, {stranger(), "1", false, std::nullopt, false});
        ASSERT_TRUE(preview) << preview.error();
        m_preview = std::move(*preview);
        m_stand_in = testsupport_app::stand_in_for_the_worker(*m_app);
    }

    static std::string stranger() { return wallet::encode_t_address(Network::Regtest, wallet::PubkeyHash{0x42}); }

    // The pending transactions of the open wallet, and of its file.
    std::vector<std::string> pending_in_memory()
    {
        std::vector<std::string> txids;
        for (const auto& p : (*m_app->wallet.lock())->data.pending) txids.push_back(p.txid);
        return txids;
    }
    std::vector<std::string> pending_in_the_file()
    {
        auto loaded = wallet::load_wallet_file(m_dir / "x.wallet", testsupport_app::TEST_PASSPHRASE);
        EXPECT_TRUE(loaded) << loaded.error().display();
        if (!loaded) return {"(unreadable)"};
        auto data = wallet::read_wallet_data(loaded->plaintext.span());
        EXPECT_TRUE(data) << data.error();
        std::vector<std::string> txids;
        if (data)
            for (const auto& p : data->pending) txids.push_back(p.txid);
        return txids;
    }
    std::vector<std::string> mempool()
    {
        auto pool = m_node->call("getrawmempool");
        EXPECT_TRUE(pool);
        return pool ? pool->get<std::vector<std::string>>() : std::vector<std::string>{};
    }

    // The wallet found one block behind the node (as after a pass that saw a
    // new block but has not scanned it yet), or caught up again.
    void fall_behind(bool behind)
    {
        const auto slot = m_app->wallet.lock();
        ASSERT_TRUE((*slot)->node);
        if (behind) {
            m_tip = (*slot)->node->blocks;
            (*slot)->node->blocks = m_tip + 1;
        } else {
            (*slot)->node->blocks = m_tip;
        }
    }

    // Confirms on another thread; once the command waits for a worker pass,
    // `during_the_pass` plays the pass and the wait ends.
    app::CommandResult<std::string> confirm_through_one_pass(const std::function<void()>& during_the_pass)
    {
        std::optional<app::CommandResult<std::string>> confirmed;
        std::thread confirming([&] { confirmed = app::send_confirm_body(*m_app, m_preview.id); });
        EXPECT_TRUE(eventually([&] { return testsupport_app::kicked(m_stand_in); }));
        during_the_pass();
        testsupport_app::end_the_wait_for_a_pass(*m_app);
        confirming.join();
        return confirmed.value_or(std::unexpected(std::string("(no answer)")));
    }

    std::string signing_line() const
    {
        return "INFO confirm transparent: signing and broadcasting, amount 1.00000000, fee " +
               m_preview.fee.substr(0, m_preview.fee.size() - std::string(" VLN").size());
    }

    app::PreviewView m_preview;
    app::WorkerHandle m_stand_in;
    std::uint32_t m_tip = 0;
};

TEST_F(ConfirmOutcomes, TheNodesRefusalForgetsThePendingTransactionAndSavesTheWallet)
{
    // The same coin spent first from another copy of the wallet: the node
    // refuses the confirmation's transaction as a double spend.
    wallet::Wallet twin = restored_wallet(Network::Regtest, own_node(), "twin.wallet", 1);
    ASSERT_TRUE(wallet::set_allow_unshielded_coinbase(twin, true));
    ASSERT_TRUE(wallet::sync_until_caught_up(twin));
    auto spend = wallet::preview_send(twin, stranger(), 200'000'000, std::nullopt);
    ASSERT_TRUE(spend) << spend.error().display();
    auto spent = wallet::confirm_preview(twin, *spend, wallet::default_confirm_context());
    ASSERT_TRUE(spent) << spent.error().display();
    ASSERT_TRUE(wallet::broadcast_transaction(twin.data.rpc, *spent));

    testsupport_app::CapturedLog log;
    const auto confirmed = app::send_confirm_body(*m_app, m_preview.id);
    ASSERT_FALSE(confirmed);
    EXPECT_TRUE(confirmed.error().starts_with("Node RPC error -26: ")) << confirmed.error();
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u) << log.all_text();
    EXPECT_EQ(lines[0], signing_line());
    EXPECT_TRUE(lines[1].starts_with("ERROR confirm transparent: failed, Rpc: Node RPC error -26: ")) << lines[1];
    // Forgotten in memory and in the saved file; the coin is spendable again
    // as far as the wallet knows; only the twin's transaction is in the pool.
    EXPECT_TRUE(pending_in_memory().empty());
    EXPECT_TRUE(pending_in_the_file().empty());
    EXPECT_EQ(mempool(), std::vector<std::string>{spent->txid});
    EXPECT_TRUE(testsupport_app::kicked(m_stand_in));
    // The preview is used up.
    EXPECT_EQ(app::send_confirm_body(*m_app, m_preview.id).error(), NO_LONGER_VALID);
}

TEST_F(ConfirmOutcomes, AnUnreachableNodeKeepsThePendingTransactionSaved)
{
    // The node drops the connection of the broadcast. The fault names the
    // broadcast's method: the worker that the test stands in for was told to
    // stop, but a pass it had already begun may still ask the node.
    m_node->node().faults().add(regtest::Fault{.kind = regtest::FaultKind::Drop, .method = "sendrawtransaction"}, 1);
    testsupport_app::CapturedLog log;
    const auto confirmed = app::send_confirm_body(*m_app, m_preview.id);
    EXPECT_EQ(m_node->node().faults().pending(), 0u);  // the broadcast met the fault
    ASSERT_FALSE(confirmed);
    EXPECT_TRUE(confirmed.error().starts_with("Could not reach the node. node unreachable: ")) << confirmed.error();
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u) << log.all_text();
    EXPECT_EQ(lines[0], signing_line());
    EXPECT_TRUE(lines[1].starts_with("ERROR confirm transparent: failed, NodeUnreachable: ")) << lines[1];
    // The signed transaction may still have reached the node: it stays
    // pending, in memory and in the file, for the worker to follow.
    const auto pending = pending_in_memory();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending_in_the_file(), pending);
    EXPECT_TRUE(testsupport_app::kicked(m_stand_in));
    EXPECT_EQ(app::send_confirm_body(*m_app, m_preview.id).error(), NO_LONGER_VALID);
}

TEST_F(ConfirmOutcomes, BehindOnceTheRetryAfterAPassSignsAndSends)
{
    fall_behind(true);
    testsupport_app::CapturedLog log;
    const auto confirmed = confirm_through_one_pass([&] { fall_behind(false); });
    ASSERT_TRUE(confirmed) << confirmed.error();
    // The first refusal is silent.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{signing_line(),
                                                     "INFO confirm transparent: broadcast ok, txid " + *confirmed}));
    EXPECT_EQ(mempool(), std::vector<std::string>{*confirmed});
    EXPECT_EQ(pending_in_memory(), std::vector<std::string>{*confirmed});
    EXPECT_EQ(pending_in_the_file(), std::vector<std::string>{*confirmed});
    EXPECT_EQ(app::send_confirm_body(*m_app, m_preview.id).error(), NO_LONGER_VALID);
}

TEST_F(ConfirmOutcomes, BehindTwiceTheCommandGivesUpAndForgetsItsCopy)
{
    fall_behind(true);
    testsupport_app::CapturedLog log;
    const auto confirmed = confirm_through_one_pass([] {});  // the pass does not catch up
    ASSERT_FALSE(confirmed);
    EXPECT_TRUE(confirmed.error().starts_with("Not ready to send yet: ")) << confirmed.error();
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u) << log.all_text();
    EXPECT_EQ(lines[0], signing_line());
    EXPECT_TRUE(lines[1].starts_with("ERROR confirm transparent: failed, NotSynced: Not ready to send yet: "))
        << lines[1];
    // Nothing signed, sent or saved. The engine keeps its copy of the
    // preview, but the command's copy is used up.
    EXPECT_TRUE(mempool().empty());
    EXPECT_TRUE(pending_in_memory().empty());
    EXPECT_TRUE(pending_in_the_file().empty());
    EXPECT_TRUE((*m_app->wallet.lock())->previews.contains(m_preview.id));
    EXPECT_TRUE(m_app->previews.lock()->empty());
    fall_behind(false);
    EXPECT_EQ(app::send_confirm_body(*m_app, m_preview.id).error(), NO_LONGER_VALID);
}

}  // namespace
