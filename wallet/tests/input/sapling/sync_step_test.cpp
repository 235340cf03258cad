// The Sapling sync step against a scripted node: the first checkpoint, the
// checkpoint match and rollbacks, refusals, the budget and errors mid-scan.

#include "wallet/src/sapling/sync_step.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "wallet/src/keys/sapling.hpp"
#include "wallet/tests/input/rpc/rpc_fixture.hpp"
#include "wallet/tests/input/sapling/fake_chain.hpp"

namespace wallet {
namespace {

using synctest::FakeChain;
using synctest::serve;
using testnode::MethodAnswer;
using testnode::TestNode;

// Each test gets its own node, client and progress, and the steps within one test share them. The
// client's initialiser uses node and waits, so both must stay declared before it: members are
// built in declaration order.
class SyncStep : public ::testing::Test {
protected:
    protocol::sapling::DiversifiableFullViewingKey key =
        sapling_account_key(chain::Network::Testnet, std::array<std::uint8_t, 64>{}).viewing_key;
    ScanProgress progress;
    TestNode node;
    rpctest::RecordedWaits waits;
    RpcClient client = rpctest::make_client(rpctest::config_for(node, RpcMode::OwnNode), waits);

    // The state goes in by reference and keeps the checkpoints made so far even when the step
    // returns an error. Without a budget the step runs on to the tip.
    std::expected<SyncStepResult, WalletError> step(SaplingState& state, std::uint32_t tip,
                                                    std::optional<std::chrono::steady_clock::duration> budget = {},
                                                    StepClock now = {})
    {
        return sync_sapling_step(state, chain::Network::Testnet, key, client, tip, progress, budget, std::move(now));
    }

    // A fresh wallet of birthday 1 on a chain of tip 3: scanned to the tip,
    // or the error with no first checkpoint kept.
    void expect_first_step(const std::string& error)
    {
        // Birthday 1 puts the first checkpoint at block 0, the height seen in the callers'
        // requests and error texts.
        SaplingState state = SaplingState::create(1);
        auto result = step(state, 3);
        if (error.empty()) {
            ASSERT_TRUE(result.has_value()) << result.error().text();
            EXPECT_EQ(result->scanned_to, 3u);
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().kind(), WalletErrorKind::Internal);
            EXPECT_EQ(result.error().text(), error);
            EXPECT_FALSE(state.tip);
        }
    }
};

TEST_F(SyncStep, FreshWalletScansToTheTipWithCheckpointsNearIt)
{
    const FakeChain chain(100, 145);
    serve(node, chain);
    SaplingState state = SaplingState::create(100);
    auto result = step(state, 145);
    ASSERT_TRUE(result.has_value()) << result.error().text();
    EXPECT_EQ(*result, (SyncStepResult{std::nullopt, 145, 0, true}));
    ASSERT_TRUE(state.tip);
    EXPECT_EQ(state.tip->block_hash, chain.hashes.at(145));
    // Of the 46 blocks, only those from 125 on, which is 145 less 20, get a checkpoint each. The
    // 20 from 125 to 144 and the starting tip at 99 make up the 21 entries, and 145 is the tip.
    ASSERT_EQ(state.history.size(), 21u);
    EXPECT_EQ(state.history.front().height, 99u);  // the step's starting tip
    EXPECT_EQ(state.history[1].height, 125u);
    EXPECT_EQ(state.tip->tree, "000000");
    EXPECT_EQ(progress.load_target(), 145u);
    EXPECT_EQ(progress.load_scanned(), 145u);
    // The first checkpoint's tree, then the node's tree after the last block
    // of each batch: 100-119, 120-139 and 140-145.
    EXPECT_EQ(node.method_count("z_gettreestate"), 1u + 3u);
    EXPECT_EQ(node.method_count("getblockhash"), 2u);  // first checkpoint, then the match

    // A matching tip costs one getblockhash and nothing else.
    node.clear_requests();
    auto again = step(state, 145);
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(again->caught_up);
    EXPECT_EQ(node.method_count("getblockhash"), 1u);
    EXPECT_EQ(node.method_count("getblock"), 0u);
}

TEST_F(SyncStep, BirthdayAgainstTheNodeTip)
{
    const FakeChain chain(990, 999);
    serve(node, chain);
    SaplingState state = SaplingState::create(1000);
    // The first checkpoint for birthday 1000 lies at 999, so a node at 999 is just high enough:
    // the wallet is caught up with no block scanned. At 998 that checkpoint's block does not exist
    // yet and the step is refused.
    auto at_tip = step(state, 999);
    ASSERT_TRUE(at_tip.has_value()) << at_tip.error().text();
    EXPECT_EQ(*at_tip, (SyncStepResult{std::nullopt, 999, 0, true}));
    EXPECT_EQ(state.tip->height, 999u);

    SaplingState early = SaplingState::create(1000);
    auto refused = step(early, 998);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind(), WalletErrorKind::NotSynced);
    EXPECT_EQ(refused.error().text(), "the node is at block 998, before this wallet's first block 1000");
    // The target is stored even though the step is refused.
    EXPECT_EQ(progress.load_target(), 998u);
    EXPECT_FALSE(early.tip);
}

TEST_F(SyncStep, TreeStateAnswers)
{
    const FakeChain chain(1, 3);
    serve(node, chain);
    nlohmann::json asked;
    struct Case {
        nlohmann::json answer;
        std::string error;  // empty: success
    };
    const std::string empty_root = chain::txid_hex(protocol::sapling::CommitmentTree{}.root());
    // Missing fields and fields of the wrong type, such as the numbers 5 and 7, count as not
    // given: the tree is then empty and no root is compared. A finalRoot of 64 zeros is compared
    // like any other and fails against the empty tree's root.
    const std::vector<Case> cases = {
        {nlohmann::json::object(), ""},
        {{{"sapling", {{"commitments", {{"finalRoot", empty_root}}}}}}, ""},
        {{{"sapling", {{"commitments", {{"finalState", 5}, {"finalRoot", 7}}}}}}, ""},
        {{{"sapling", {{"commitments", {{"finalRoot", std::string(64, '0')}}}}}},
         "tree root mismatch at 0: node " + std::string(64, '0')},
        // A tree the node states badly is the node's error, not the wallet's.
        {{{"sapling", {{"commitments", {{"finalState", "zz"}}}}}}, "z_gettreestate 0: bad sapling tree"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer.dump());
        asked = nullptr;
        // Only the first request is recorded, so the check after the step sees the first
        // checkpoint's parameters and not those of later tree requests. That is why asked goes
        // back to null for each case.
        node.on("z_gettreestate", [&asked, c](const nlohmann::json& params) {
            if (asked.is_null()) asked = params;  // the first checkpoint's; then one per block
            return MethodAnswer::ok(c.answer);
        });
        expect_first_step(c.error);
        EXPECT_EQ(asked, nlohmann::json::parse(R"(["0"])"));
    }
}

TEST_F(SyncStep, FirstCheckpointAgainstTheBlocksSaplingRoot)
{
    const FakeChain chain(1, 3);
    serve(node, chain);
    const std::string empty_root = chain::txid_hex(protocol::sapling::CommitmentTree{}.root());
    const std::string other_root = std::string(63, '0') + "1";
    struct Case {
        nlohmann::json block;  // getblock "0" 1
        std::string error;     // empty: success
    };
    const std::vector<Case> cases = {
        {{{"hash", chain.hashes.at(0)}, {"finalsaplingroot", empty_root}}, ""},
        // Without a root, or with the null root of a block before Sapling,
        // there is nothing to compare.
        {{{"hash", chain.hashes.at(0)}}, ""},
        {{{"hash", chain.hashes.at(0)}, {"finalsaplingroot", std::string(64, '0')}}, ""},
        {{{"hash", chain.hashes.at(0)}, {"finalsaplingroot", other_root}}, "tree root mismatch at 0: node " + other_root},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.block.dump());
        // This replaces the getblock answer set up by serve, so it must cover both forms the step
        // asks for: the object at verbosity 1, which carries the first checkpoint's root, and the
        // raw hex from which blocks 1 to 3 are scanned.
        node.on("getblock", [&chain, &c](const nlohmann::json& params) {
            if (params.at(1) == 1) return MethodAnswer::ok(c.block);
            const auto height = static_cast<std::uint32_t>(std::stoul(params.at(0).get<std::string>()));
            return MethodAnswer::ok(chain::to_hex(chain.blocks.at(height)));
        });
        expect_first_step(c.error);
    }
}

TEST_F(SyncStep, RollbackOverAReorganisation)
{
    FakeChain chain(100, 145);
    serve(node, chain);
    SaplingState state = SaplingState::create(100);
    ASSERT_TRUE(step(state, 145).has_value());

    auto tx_at = [](std::string id, std::optional<std::uint32_t> height) {
        TxInfo tx;
        tx.txid = std::move(id);
        tx.height = height;
        return tx;
    };
    // One unmined transaction, one at the last common block and one just above it. They go in
    // after the first step, so the rollback alone decides which stay.
    state.txs["unmined"] = tx_at("unmined", std::nullopt);
    state.txs["at"] = tx_at("at", 139);
    state.txs["above"] = tx_at("above", 140);
    // Blocks up to 139 stay, 140 to 145 are replaced and 146 is new. The checkpoints from 145 down
    // to 140 no longer match the node, and 139 is the first that does. reorg_from reports the old
    // tip, 145, not the fork height.
    chain.fork_after(139, 146, 7);
    auto result = step(state, 146);
    ASSERT_TRUE(result.has_value()) << result.error().text();
    EXPECT_EQ(result->reorg_from, 145u);
    EXPECT_EQ(result->scanned_to, 146u);
    EXPECT_EQ(state.tip->block_hash, chain.hashes.at(146));
    EXPECT_TRUE(state.txs.contains("unmined"));
    EXPECT_TRUE(state.txs.contains("at"));
    EXPECT_FALSE(state.txs.contains("above"));
}

TEST_F(SyncStep, NodeBehindAndDeepReorganisations)
{
    const FakeChain chain(100, 145);
    serve(node, chain);
    SaplingState synced = SaplingState::create(100);
    ASSERT_TRUE(step(synced, 145).has_value());

    // 20 above the node tip: rolled back checkpoint by checkpoint.
    SaplingState twenty = synced;
    // From 145 to 125 is exactly 20 blocks, and history still has the checkpoint at 125, so the
    // step returns to it and has nothing to scan.
    auto back = step(twenty, 125);
    ASSERT_TRUE(back.has_value()) << back.error().text();
    EXPECT_EQ(back->reorg_from, 145u);
    EXPECT_EQ(back->scanned_to, 125u);
    EXPECT_TRUE(back->caught_up);

    // At 124 the distance is 21 and the step refuses, though history still has a checkpoint below
    // that height, at 99.
    SaplingState far = synced;
    auto refused = step(far, 124);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind(), WalletErrorKind::NotSynced);
    EXPECT_EQ(refused.error().text(), "the node is at block 124, more than 20 blocks behind this wallet (block 145); "
                                      "wait for the node to catch up, or rescan if this wallet's blocks came from "
                                      "another node");

    SaplingState deep = SaplingState::create(100);
    // The made-up hashes match no block, so 102, 101 and 100 all fail. The node's tip is far above
    // them, so the hashes and not the distance cause the error. The oldest checkpoint is not
    // discarded: it ends up as the tip, and its height is the one in the message.
    deep.history = {ScanPoint{100, "x100", "000000", {}}, ScanPoint{101, "x101", "000000", {}}};
    deep.tip = ScanPoint{102, "x102", "000000", {}};
    auto lost = step(deep, 145);
    ASSERT_FALSE(lost.has_value());
    EXPECT_EQ(lost.error().kind(), WalletErrorKind::Internal);
    EXPECT_EQ(lost.error().text(), "chain reorganized deeper than 20 blocks below height 100; rescan from the birthday");
    EXPECT_TRUE(deep.history.empty());
    EXPECT_EQ(deep.tip->height, 100u);
}

TEST_F(SyncStep, BudgetAndErrorsMidScan)
{
    const FakeChain chain(100, 200);
    serve(node, chain, 145);
    // A budget already spent still scans one block.
    SaplingState state = SaplingState::create(100);
    const auto base = std::chrono::steady_clock::time_point{};
    int reads = 0;
    // The first reading is 0 seconds and each later one 10, already past the budget of 3. reads is
    // captured by reference, so copies of the clock share one count.
    auto clock = [&] { return base + std::chrono::seconds(reads++ == 0 ? 0 : 10); };
    auto one = step(state, 200, std::chrono::seconds(3), clock);
    ASSERT_TRUE(one.has_value()) << one.error().text();
    EXPECT_EQ(one->scanned_to, 100u);
    EXPECT_FALSE(one->caught_up);
    // Height 100 is far below 180, where checkpoints near the tip 200 would start, so this one
    // comes from the step stopping early.
    EXPECT_EQ(state.tip->height, 100u);

    // Batches 101-120, 121-140, then 141-160 fails at 145: the error comes
    // back and the copy holds the end of the second batch.
    auto failed = step(state, 200);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind(), WalletErrorKind::Rpc);
    // Nothing of the failed batch is kept, so a later step would go on from 141.
    EXPECT_EQ(state.tip->height, 140u);
    EXPECT_EQ(state.tip->block_hash, chain.hashes.at(140));
}

}  // namespace
}  // namespace wallet
