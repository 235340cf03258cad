// Fetching blocks from a test node in batches, and scanning them through the
// channel: batch ranges, node errors, bad answers, forks, checkpoints and the
// time budget.

#include "wallet/src/sapling/block_fetch.hpp"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "chain_protocol/src/value/txid.hpp"
#include "wallet/src/keys/sapling.hpp"
#include "wallet/src/sapling/block_scan.hpp"
#include "wallet/src/sapling/tree_state.hpp"
#include "wallet/tests/input/rpc/rpc_fixture.hpp"
#include "wallet/tests/input/sapling/fake_chain.hpp"

namespace wallet {
namespace {

using Bytes = std::vector<std::uint8_t>;
using synctest::FakeChain;
using synctest::serve;
using testnode::MethodAnswer;
using testnode::TestNode;

RpcClient client_for(TestNode& node, rpctest::RecordedWaits& waits)
{
    return rpctest::make_client(rpctest::config_for(node, RpcMode::OwnNode), waits);
}

std::vector<BlockMessage> fetch_all(RpcClient& client, std::uint32_t first, std::uint32_t last)
{
    auto channel = make_block_channel();
    std::atomic<bool> stop{false};
    std::thread fetcher(
        [&, sender = std::move(channel.sender)]() mutable { fetch_blocks(std::move(sender), stop, client, first, last); });
    std::vector<BlockMessage> out;
    while (auto message = channel.receiver.receive()) out.push_back(std::move(*message));
    fetcher.join();
    return out;
}

std::vector<std::uint32_t> heights_of(const BlockMessage& message)
{
    std::vector<std::uint32_t> out;
    for (const auto& b : std::get<BlockBatch>(message).blocks) out.push_back(b.height);
    return out;
}

TEST(BlockFetch, BatchRanges)
{
    const FakeChain chain(100, 150);
    TestNode node;
    serve(node, chain);
    rpctest::RecordedWaits waits;
    RpcClient client = client_for(node, waits);

    struct Case {
        std::uint32_t first, last;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> batches;
    };
    const std::vector<Case> cases = {
        {101, 145, {{101, 120}, {121, 140}, {141, 145}}},
        {130, 130, {{130, 130}}},
        {131, 130, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + "-" + std::to_string(c.last));
        node.clear_requests();
        const auto messages = fetch_all(client, c.first, c.last);
        ASSERT_EQ(messages.size(), c.batches.size());
        for (std::size_t i = 0; i < messages.size(); ++i) {
            const auto heights = heights_of(messages[i]);
            ASSERT_FALSE(heights.empty());
            EXPECT_EQ(heights.front(), c.batches[i].first);
            EXPECT_EQ(heights.back(), c.batches[i].second);
            EXPECT_EQ(heights.size(), c.batches[i].second - c.batches[i].first + 1);
            const BlockBatch& batch = std::get<BlockBatch>(messages[i]);
            EXPECT_EQ(batch.blocks.front().bytes, chain.blocks.at(heights.front()));
            // The node's tree after the batch's last block came with it.
            ASSERT_TRUE(batch.tree);
            EXPECT_EQ(batch.tree->height, c.batches[i].second);
        }
        EXPECT_EQ(node.method_count("getblock"), c.last >= c.first ? c.last - c.first + 1 : 0u);
        EXPECT_EQ(node.method_count("z_gettreestate"), c.batches.size());
    }
}

TEST(BlockFetch, NodeErrorEndsTheFetch)
{
    const FakeChain chain(100, 150);
    TestNode node;
    serve(node, chain, 125);
    rpctest::RecordedWaits waits;
    RpcClient client = client_for(node, waits);
    const auto messages = fetch_all(client, 101, 145);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(heights_of(messages[0]).size(), 20u);
    ASSERT_TRUE(std::holds_alternative<WalletError>(messages[1]));
    EXPECT_EQ(std::get<WalletError>(messages[1]).kind(), WalletErrorKind::Rpc);
    EXPECT_EQ(node.method_count("getblock"), 40u);
}

TEST(BlockFetch, CollectAnswers)
{
    EXPECT_EQ(getblock_call(123).method, "getblock");
    EXPECT_EQ(getblock_call(123).params, R"(["123",0])");
    EXPECT_EQ(tree_state_call(123).method, "z_gettreestate");
    EXPECT_EQ(tree_state_call(123).params, R"(["123"])");

    using rpctest::value_of;
    // The blocks in height order, then the node's tree after the last.
    const auto empty_tree = value_of(R"({"sapling":{"commitments":{"finalState":"000000"}}})");
    const auto one_leaf = value_of(R"({"hash":"ab","sapling":{"commitments":{"finalState":"01)" + std::string(64, '0') +
                                   R"(0000"}}})");
    BatchResult results = {value_of(R"("00aB")"), value_of("5"), value_of(R"("0a0")"), empty_tree};
    auto odd = collect_raw_blocks(results, 128, 130);
    ASSERT_TRUE(std::holds_alternative<WalletError>(odd));
    EXPECT_EQ(std::get<WalletError>(odd).kind(), WalletErrorKind::Internal);
    EXPECT_EQ(std::get<WalletError>(odd).text(), "getblock 130: bad hex");

    results[2] = value_of(R"("zz")");
    EXPECT_EQ(std::get<WalletError>(collect_raw_blocks(results, 128, 130)).text(), "getblock 130: bad hex");
    results[2] = value_of(R"("\u00e9")");
    EXPECT_EQ(std::get<WalletError>(collect_raw_blocks(results, 128, 130)).text(), "getblock 130: bad hex");

    results = {value_of(R"("00aB")"), value_of("5"), one_leaf};
    auto good = collect_raw_blocks(results, 128, 129);
    ASSERT_TRUE(std::holds_alternative<BlockBatch>(good));
    const auto& blocks = std::get<BlockBatch>(good).blocks;
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].bytes, (Bytes{0x00, 0xAB}));
    EXPECT_EQ(blocks[1].height, 129u);
    EXPECT_TRUE(blocks[1].bytes.empty());
    const auto& tree = std::get<BlockBatch>(good).tree;
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->height, 129u);
    EXPECT_EQ(tree->hash, "ab");
    EXPECT_EQ(tree->tree.size(), 1u);

    // Without the check no tree is asked for; the shorter list decides.
    auto unchecked = collect_raw_blocks(results, 128, 130, BatchTreeCheck::Off);
    ASSERT_TRUE(std::holds_alternative<BlockBatch>(unchecked));
    EXPECT_EQ(std::get<BlockBatch>(unchecked).blocks.size(), 3u);
    EXPECT_FALSE(std::get<BlockBatch>(unchecked).tree);
    EXPECT_EQ(std::get<WalletError>(collect_raw_blocks(results, 128, 130)).text(), "z_gettreestate 130: no answer");

    results = {value_of(R"("\u0030\u0030a\u0042")"), empty_tree};  // escapes are read too
    EXPECT_EQ(std::get<BlockBatch>(collect_raw_blocks(results, 128, 128)).blocks[0].bytes, (Bytes{0x00, 0xAB}));
    EXPECT_FALSE(std::get<BlockBatch>(collect_raw_blocks(results, 128, 128)).tree->hash);

    // A tree the node states badly is the node's error, not the wallet's.
    for (const char* bad : {R"({"sapling":{"commitments":{"finalState":"zz"}}})",
                            R"({"sapling":{"commitments":{"finalState":"02"}}})"}) {
        SCOPED_TRACE(bad);
        results[1] = value_of(bad);
        auto refused = std::get<WalletError>(collect_raw_blocks(results, 128, 128));
        EXPECT_EQ(refused.kind(), WalletErrorKind::Internal);
        EXPECT_EQ(refused.text(), "z_gettreestate 128: bad sapling tree");
    }

    BatchResult failing = {value_of(R"("00")"), std::unexpected(WalletError::internal("first")),
                           std::unexpected(WalletError::internal("second"))};
    EXPECT_EQ(std::get<WalletError>(collect_raw_blocks(failing, 1, 2)).text(), "first");
}

class ScanThroughChannel : public ::testing::Test {
protected:
    ScanKeys keys = ScanKeys::prepare(sapling_account_key(chain::Network::Testnet, std::array<std::uint8_t, 64>{}).viewing_key);
    std::uint64_t new_notes = 0;
    ScanProgress progress;
    SaplingState state = SaplingState::create(100);

    ScanRun run(std::uint32_t tip, std::uint32_t threshold)
    {
        ScanRun r;
        r.network = chain::Network::Testnet;
        r.keys = &keys;
        r.new_notes = &new_notes;
        r.progress = &progress;
        r.checkpoint_threshold = threshold;
        r.state = &state;
        r.node_tip = tip;
        return r;
    }
};

TEST_F(ScanThroughChannel, ScansToTheTipWithCheckpointsNearIt)
{
    const FakeChain chain(100, 145);
    TestNode node;
    serve(node, chain);
    rpctest::RecordedWaits waits;
    RpcClient client = client_for(node, waits);
    ScanWork work;
    work.height = 99;
    work.block_hash = chain.hashes.at(99);
    auto result = scan_with_fetcher(client, work, run(145, 126), 100);
    ASSERT_TRUE(result.has_value()) << result.error().text();
    EXPECT_EQ(work.height, 145u);
    EXPECT_EQ(work.block_hash, chain.hashes.at(145));
    EXPECT_EQ(progress.load_scanned(), 145u);
    ASSERT_TRUE(state.tip);
    EXPECT_EQ(state.tip->height, 145u);
    EXPECT_EQ(state.tip->block_hash, chain.hashes.at(145));
    EXPECT_EQ(state.history.size(), 19u);  // 126 to 144
    EXPECT_EQ(state.history.front().height, 126u);
    EXPECT_EQ(work.checkpoint_height, 145u);
}

TEST_F(ScanThroughChannel, ABlockThatDoesNotFollowIsAForkOnlyWhenTheNodesChainMoved)
{
    const FakeChain chain(100, 130);
    FakeChain moved = chain;  // the node's chain after a reorganisation at 119
    moved.fork_after(118, 130, 7);
    FakeChain moved_early = chain;  // the node's chain after a reorganisation at 114
    moved_early.fork_after(113, 130, 9);
    FakeChain inside = chain;
    inside.blocks[115][4] ^= 1;  // links to another block 114

    struct Case {
        std::string name;
        const FakeChain* blocks_below;  // getblock under `split`
        const FakeChain* blocks_above;  // getblock from `split`
        std::uint32_t split;
        const FakeChain* hashes;        // getblockhash
        std::uint32_t scanned;
        std::string error;  // empty: the scan ends as at a fork, with success
    };
    const std::vector<Case> cases = {
        // The node still has the block 114 scanned, yet gives a block 115
        // that does not follow it.
        {"inside a batch", &inside, &inside, 120, &inside, 114, "getblock 115: does not follow block 114"},
        // The chain moved between the node's answers for 114 and 115, which
        // came in one batch: its block 114 is no longer the one scanned.
        {"chain moved inside a batch", &chain, &moved_early, 115, &moved_early, 114, ""},
        // 120 starts a batch and the node's block 119 is no longer the one
        // scanned: a reorganisation, which the next step rolls back.
        {"chain moved", &chain, &moved, 120, &moved, 119, ""},
        // The node still has the block 119 scanned, yet gives a block 120
        // that does not follow it.
        {"chain kept", &chain, &moved, 120, &chain, 119, "getblock 120: does not follow block 119"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestNode node;
        serve(node, *c.hashes);
        node.on("getblock", [&c](const nlohmann::json& params) {
            const auto height = static_cast<std::uint32_t>(std::stoul(params.at(0).get<std::string>()));
            const FakeChain& from = height < c.split ? *c.blocks_below : *c.blocks_above;
            return MethodAnswer::ok(chain::to_hex(from.blocks.at(height)));
        });
        rpctest::RecordedWaits waits;
        RpcClient client = client_for(node, waits);
        ScanWork work;
        work.height = 99;
        work.block_hash = chain.hashes.at(99);
        state = SaplingState::create(100);
        auto result = scan_with_fetcher(client, work, run(130, 1000), 100);
        if (c.error.empty()) {
            ASSERT_TRUE(result.has_value()) << result.error().text();
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().kind(), WalletErrorKind::Internal);
            EXPECT_EQ(result.error().text(), c.error);
        }
        EXPECT_EQ(work.height, c.scanned);
        EXPECT_EQ(work.block_hash, chain.hashes.at(c.scanned));
        EXPECT_EQ(progress.load_scanned(), c.scanned);
        EXPECT_FALSE(state.tip);
    }
}

TEST_F(ScanThroughChannel, ErrorsReachTheCaller)
{
    const FakeChain chain(100, 130);
    FakeChain bad = chain;
    bad.blocks[103].push_back(0);  // trailing byte
    struct Case {
        const FakeChain* chain;
        std::uint32_t failing;
        WalletErrorKind kind;
        std::uint32_t scanned;
    };
    const std::vector<Case> cases = {
        {&chain, 125, WalletErrorKind::Rpc, 119},  // batches 100-119, then 120-139 fails
        {&bad, 0, WalletErrorKind::Internal, 102},
    };
    for (const auto& c : cases) {
        TestNode node;
        serve(node, *c.chain, c.failing);
        rpctest::RecordedWaits waits;
        RpcClient client = client_for(node, waits);
        ScanWork work;
        work.height = 99;
        work.block_hash = chain.hashes.at(99);
        auto result = scan_with_fetcher(client, work, run(130, 1000), 100);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind(), c.kind);
        EXPECT_EQ(work.height, c.scanned);
    }
}

TEST_F(ScanThroughChannel, BudgetEndsTheScanBelowTheTip)
{
    const FakeChain chain(990, 1000);
    struct Case {
        std::uint32_t runs_out_in;  // the block during which the clock passes 3 s
        std::uint32_t stops_after;
    };
    for (const Case c : {Case{995, 995}, Case{999, 999}, Case{1000, 1000}}) {
        SCOPED_TRACE(c.runs_out_in);
        TestNode node;
        serve(node, chain);
        rpctest::RecordedWaits waits;
        RpcClient client = client_for(node, waits);
        ScanWork work;
        work.height = 989;
        work.block_hash = chain.hashes.at(989);
        ScanRun r = run(1000, 2000);
        r.budget = std::chrono::seconds(3);
        // The clock is read once per block that ends below the tip.
        const auto base = std::chrono::steady_clock::time_point{};
        r.start = base;
        r.now = [&work, base, c] {
            return base + (work.height >= c.runs_out_in ? std::chrono::seconds(4) : std::chrono::seconds(1));
        };
        ASSERT_TRUE(scan_with_fetcher(client, work, r, 990).has_value());
        EXPECT_EQ(work.height, c.stops_after);
    }
}

TEST_F(ScanThroughChannel, AnEarlyStopEndsTheFetcherSoon)
{
    const FakeChain chain(100, 1000);
    TestNode node;
    serve(node, chain);
    rpctest::RecordedWaits waits;
    RpcClient client = client_for(node, waits);
    ScanWork work;
    work.height = 99;
    work.block_hash = chain.hashes.at(99);
    ScanRun r = run(1000, 2000);
    r.budget = std::chrono::seconds(1);
    r.now = [] { return std::chrono::steady_clock::time_point{} + std::chrono::seconds(5); };
    ASSERT_TRUE(scan_with_fetcher(client, work, r, 100).has_value());
    EXPECT_EQ(work.height, 100u);
    // The batch being scanned, three waiting in the channel and one more
    // call at most: the fetcher never reads far ahead, and it has ended.
    const std::size_t calls = node.method_count("getblock");
    EXPECT_LE(calls, 5u * BLOCK_BATCH);
    node.clear_requests();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(node.method_count("getblock"), 0u);
}

}  // namespace
}  // namespace wallet
