// The three-phase sync against a node that lies in front of the regression-
// test chain: tips above its chain, an address index that reports a
// transaction for every address, a refused mempool. One lie must leave
// nothing behind that an honest node cannot set right.

#include "wallet/src/wallet/sync.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "wallet/src/wallet/addresses.hpp"
#include "wallet/src/wallet/preview.hpp"
#include "wallet/src/wallet/readiness.hpp"
#include "wallet/src/wallet/rescan.hpp"
#include "wallet/tests/support/regtest_relay.hpp"
#include "wallet/tests/support/regtest_sync.hpp"

namespace wallet {
namespace {

using chain::Network;

constexpr std::uint32_t CHAIN_TIP = 118;

class HostileNodeSync : public wallet_tests::RegtestSyncTest {
protected:
    // The wallets talk to the relay.
    RpcConfig wallet_rpc() const override { return relay.config(); }

    // The chain up to CHAIN_TIP, one block of it paying `address` at `height`.
    void mine_chain(const std::string& address, std::uint32_t height)
    {
        ASSERT_TRUE(node.generate(height - 1, stranger()));
        ASSERT_TRUE(node.generate(1, address));
        ASSERT_TRUE(node.generate(CHAIN_TIP - height, stranger()));
    }

    wallet_tests::RegtestRelay relay{node};
};

TEST_F(HostileNodeSync, OneInflatedTipLeavesNothingBehind)
{
    Wallet w = restore();
    mine_chain(w.addresses.front(), 5);
    auto honest = one_pass(w);
    ASSERT_TRUE(honest) << honest.error().display();
    ASSERT_TRUE(honest->caught_up);

    for (const std::uint64_t lie : {std::uint64_t{4294967295u}, std::uint64_t{CHAIN_TIP} + 1000,
                                    std::uint64_t{CHAIN_TIP} + 500}) {
        SCOPED_TRACE(lie);
        relay.rewrite("getblockchaininfo",
                      [lie](const nlohmann::json&, nlohmann::json& result) { result["blocks"] = lie; });
        // The Sapling step finds no block above the real tip.
        EXPECT_FALSE(one_pass(w));
        EXPECT_EQ(w.data.transparent.height, CHAIN_TIP);
        EXPECT_EQ(stored().transparent.height, CHAIN_TIP);
        EXPECT_EQ(w.data.transparent.utxos.size(), 1u);

        relay.forward("getblockchaininfo");
        auto back = one_pass(w);
        ASSERT_TRUE(back) << back.error().display();
        EXPECT_TRUE(back->caught_up);
        auto ready = check_ready_to_send(w);
        EXPECT_TRUE(ready) << ready.error().display();
    }
}

TEST_F(HostileNodeSync, AnInflatedTipWhileTheScanIsBehindLeavesNothingBehind)
{
    Wallet w = restore();
    mine_chain(w.addresses.front(), 5);
    relay.rewrite("getblockchaininfo",
                  [](const nlohmann::json&, nlohmann::json& result) { result["blocks"] = CHAIN_TIP + 1000; });
    // A spent budget: the Sapling step scans a block and stops without an
    // error, far below the tip the node claims.
    auto plan = prepare_sync(w);
    ASSERT_TRUE(plan);
    auto lied = apply_sync_results(w, fetch_sync_data(std::move(*plan), std::chrono::seconds(0)));
    ASSERT_TRUE(lied) << lied.error().display();
    EXPECT_FALSE(lied->caught_up);
    ASSERT_TRUE(w.data.sapling->tip);
    ASSERT_LT(w.data.sapling->tip->height, CHAIN_TIP);
    EXPECT_EQ(w.data.transparent.height, w.data.sapling->tip->height);
    EXPECT_EQ(w.data.transparent.utxos.size(), 1u);

    relay.forward("getblockchaininfo");
    auto back = one_pass(w);
    ASSERT_TRUE(back) << back.error().display();
    EXPECT_TRUE(back->caught_up);
    EXPECT_EQ(w.data.transparent.height, CHAIN_TIP);
}

TEST_F(HostileNodeSync, RescanStartsTheTransparentPartOver)
{
    Wallet w = restore();
    mine_chain(w.addresses.front(), 5);
    ASSERT_TRUE(one_pass(w));
    // A height far above the chain, as a lying node could leave it in a file.
    w.data.transparent.height = 4294967295u;
    ASSERT_TRUE(save_wallet(w));
    auto stuck = one_pass(w);
    ASSERT_FALSE(stuck);
    EXPECT_EQ(stuck.error(), WalletError::not_synced("the node is at block 118, more than 20 blocks behind this "
                                                     "wallet (block 4294967295); wait for the node to catch up, or "
                                                     "rescan if this wallet's blocks came from another node"));

    ASSERT_TRUE(reset_sapling_scan(w, std::nullopt));
    EXPECT_EQ(w.data.transparent, TransparentState{});
    EXPECT_EQ(stored().transparent, TransparentState{});
    auto again = one_pass(w);
    ASSERT_TRUE(again) << again.error().display();
    EXPECT_TRUE(again->caught_up);
    EXPECT_EQ(w.data.transparent.height, CHAIN_TIP);
    EXPECT_EQ(w.data.transparent.utxos.size(), 1u);
}

TEST_F(HostileNodeSync, AnAddressIndexThatCallsEveryAddressUsedIssuesOnlyRealOnes)
{
    Wallet w = restore();
    mine_chain(derived(w, 0, 3), 7);
    // A real transaction that pays none of the wallet's keys, reported for
    // every address the wallet asks about.
    auto foreign = node.call("getaddresstxids", nlohmann::json::array({{{"addresses", {stranger()}}}}));
    ASSERT_TRUE(foreign) << foreign.error();
    const std::string foreign_txid = foreign->at(0).get<std::string>();
    relay.rewrite("getaddresstxids", [&](const nlohmann::json&, nlohmann::json& result) {
        if (std::ranges::find(result, nlohmann::json(foreign_txid)) == result.end()) result.push_back(foreign_txid);
    });

    for (int pass = 0; pass < 5; ++pass) {
        SCOPED_TRACE(pass);
        auto outcome = one_pass(w);
        ASSERT_TRUE(outcome) << outcome.error().display();
        EXPECT_EQ(outcome->new_addresses, pass == 0 ? 3u : 0u);
        EXPECT_EQ(outcome->caught_up, pass > 0);
    }
    EXPECT_EQ(w.data.next_external, 4u);
    EXPECT_EQ(w.data.next_internal, 0u);
    EXPECT_EQ(w.addresses.size(), 4u);
    EXPECT_EQ(stored().next_external, 4u);
    ASSERT_EQ(w.data.transparent.utxos.size(), 1u);
    EXPECT_EQ(w.data.transparent.utxos[0].utxo.address, derived(w, 0, 3));
}

TEST_F(HostileNodeSync, NotReadyToSendUntilIssuedAddressesWereAskedAbout)
{
    Wallet w = restore();
    w.sync_before_send = false;  // as under the application's worker
    ASSERT_TRUE(set_allow_unshielded_coinbase(w, true));
    mine_chain(derived(w, 0, 8), 2);  // mature by the tip

    auto first = one_pass(w);
    ASSERT_TRUE(first) << first.error().display();
    EXPECT_EQ(first->new_addresses, 8u);
    EXPECT_FALSE(first->caught_up);
    auto ready = check_ready_to_send(w);
    ASSERT_FALSE(ready);
    EXPECT_EQ(ready.error().kind(), WalletErrorKind::NotSynced);
    auto early = preview_send_without_memo(w, stranger(), 100000);
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error().kind(), WalletErrorKind::NotSynced);

    auto second = one_pass(w);
    ASSERT_TRUE(second) << second.error().display();
    EXPECT_TRUE(second->caught_up);
    EXPECT_TRUE(check_ready_to_send(w));
    auto preview = preview_send_without_memo(w, stranger(), 100000);
    ASSERT_TRUE(preview) << preview.error().display();
    EXPECT_EQ(preview->inputs, 1u);
}

// Block 21, the first of the second batch, does not follow block 20, and
// the node's hash for block 20 is another one at every second call: at the
// end of a scan it claims a fork, at the next checkpoint match there is none.
TEST_F(HostileNodeSync, TheSameForkClaimedAgainWithoutProgressIsTheNodesError)
{
    Wallet w = restore();
    ASSERT_TRUE(node.generate(21, stranger()));
    relay.rewrite("getblock", [this](const nlohmann::json& params, nlohmann::json& result) {
        if (params.at(0) == "21" && params.at(1) == 0) result = *node.call("getblock", {"20", 0});
    });
    std::uint32_t asked = 0;
    relay.rewrite("getblockhash", [&asked](const nlohmann::json& params, nlohmann::json& result) {
        if (params.at(0) == 20 && ++asked % 2 == 1) result = std::string(64, 'f');
    });

    // The first claim is taken for a fork: the next pass would roll it back.
    auto claimed = one_pass(w);
    ASSERT_TRUE(claimed) << claimed.error().display();
    EXPECT_FALSE(claimed->caught_up);
    EXPECT_TRUE(claimed->progressed);
    EXPECT_EQ(claimed->scanned, 20u);
    EXPECT_EQ(asked, 1u);
    // The same fork against the same block again: the node contradicts
    // itself, every time.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        auto again = one_pass(w);
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error().display(), "internal error: getblock 21: does not follow block 20");
        EXPECT_EQ(w.data.sapling->tip->height, 20u);
        EXPECT_EQ(w.data.sapling->tip->block_hash, node.block_hash(20));
    }

    relay.forward("getblock");
    relay.forward("getblockhash");
    auto back = one_pass(w);
    ASSERT_TRUE(back) << back.error().display();
    EXPECT_TRUE(back->caught_up);
    EXPECT_EQ(w.data.sapling->tip->block_hash, node.block_hash(21));
}

// The node takes turns between two fork claims. Block 22 gives block 21's
// bytes and the node names another block 21; the next pass rolls back to
// block 20, block 21 gives block 20's bytes, and the node, asked about block
// 20 a second time, names another one. Each claim differs from the one
// before and each pass moves the scan tip (21, 20, 21, ...), yet only a pass
// that reached a new height, or ended on the first claim, is worth following
// at once, counted again from a rescan or another node.
TEST_F(HostileNodeSync, ForkClaimsInTurnAreFollowedAtOnceOnlyOnce)
{
    Wallet w = restore();
    ASSERT_TRUE(node.generate(20, stranger()));
    ASSERT_TRUE(one_pass(w));
    ASSERT_TRUE(node.generate(2, stranger()));
    std::atomic<bool> claim_below_21 = false;  // this pass's claim: below block 21, else below block 22
    std::atomic<unsigned> asked_about_20 = 0;
    relay.rewrite("getblock", [&](const nlohmann::json& params, nlohmann::json& result) {
        if (params.at(1) != 0) return;
        if (params.at(0) == "22") result = *node.call("getblock", {"21", 0});
        if (params.at(0) == "21" && claim_below_21) result = *node.call("getblock", {"20", 0});
    });
    relay.rewrite("getblockhash", [&](const nlohmann::json& params, nlohmann::json& result) {
        const bool gone = params.at(0) == 21 || (params.at(0) == 20 && claim_below_21 && ++asked_about_20 == 2);
        if (gone) result = std::string(64, 'f');
    });

    enum class Before { Nothing, Rescan, AnotherNode };
    struct Step {
        Before before;
        bool followed_at_once;
    };
    std::vector<Step> steps = {{Before::Nothing, true}};
    steps.insert(steps.end(), 7, {Before::Nothing, false});
    steps.insert(steps.end(), {{Before::Rescan, true}, {Before::Nothing, false},
                               {Before::AnotherNode, true}, {Before::Nothing, false}});
    for (std::size_t pass = 0; pass < steps.size(); ++pass) {
        SCOPED_TRACE(pass);
        if (steps[pass].before == Before::Rescan) {
            ASSERT_TRUE(reset_sapling_scan(w, std::nullopt));
        } else if (steps[pass].before == Before::AnotherNode) {
            RpcConfig other = relay.config();
            other.timeout_secs += 1;
            ASSERT_TRUE(set_node_config(w, other));
        }
        claim_below_21 = pass % 2 == 1;
        asked_about_20 = 0;
        auto outcome = one_pass(w);
        ASSERT_TRUE(outcome) << outcome.error().display();
        EXPECT_EQ(outcome->scanned, claim_below_21 ? 20u : 21u);
        EXPECT_TRUE(outcome->blocks_remain());
        EXPECT_EQ(outcome->progressed, steps[pass].followed_at_once);
    }
}

// The chain really moves between the checkpoint match and the blocks: the
// scan ends at the fork, and the next pass rolls back and repairs it.
TEST_F(HostileNodeSync, AForkUnderTheScanIsRepairedByTheNextPass)
{
    Wallet w = restore();
    ASSERT_TRUE(node.generate(21, stranger()));
    bool moved = false;
    relay.relay().on("getblock", [&](const nlohmann::json& params) {
        if (params.at(0) == "21" && params.at(1) == 0 && !moved) {
            moved = true;
            EXPECT_TRUE(node.reorg(2, 3, stranger()));  // blocks 20 and 21 give way to three
        }
        auto answer = node.answer("getblock", params);
        if (!answer) return testnode::MethodAnswer::fail(answer.error().code, answer.error().message);
        return testnode::MethodAnswer::ok(std::move(*answer));
    });

    auto forked = one_pass(w);
    ASSERT_TRUE(forked) << forked.error().display();
    EXPECT_TRUE(moved);
    EXPECT_FALSE(forked->caught_up);
    EXPECT_TRUE(forked->progressed);  // the worker's next pass follows at once
    EXPECT_EQ(forked->scanned, 20u);
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        auto repaired = one_pass(w);
        ASSERT_TRUE(repaired) << repaired.error().display();
        EXPECT_TRUE(repaired->caught_up);
        EXPECT_EQ(repaired->scanned, 22u);
        EXPECT_EQ(w.data.sapling->tip->block_hash, node.block_hash(22));
    }
}

TEST_F(HostileNodeSync, AnExpiredPendingSendIsDroppedWhenTheMempoolIsRefused)
{
    Wallet w = restore();
    ASSERT_TRUE(node.generate(CHAIN_TIP, stranger()));
    relay.refuse("getrawmempool", -32601, "Method not found");
    ASSERT_TRUE(one_pass(w));

    PendingTx expired;
    expired.txid = std::string(64, '9');
    expired.inputs = {std::string(64, '5') + ":0"};
    expired.expiry_height = CHAIN_TIP;  // no block after the tip may hold it
    PendingTx young = expired;
    young.txid = std::string(64, '8');
    young.expiry_height = CHAIN_TIP + 1;
    w.data.pending = {expired, young};
    ASSERT_TRUE(save_wallet(w));

    auto outcome = one_pass(w);
    ASSERT_TRUE(outcome) << outcome.error().display();
    ASSERT_EQ(w.data.pending.size(), 1u);
    EXPECT_EQ(w.data.pending[0].txid, young.txid);
    EXPECT_EQ(stored().pending, w.data.pending);
}

}  // namespace
}  // namespace wallet
