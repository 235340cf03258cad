// The node's operation beyond the methods: load blocks of foreign Sapling
// outputs that the wallet's parser reads and the tree counts, faults planned
// for the next requests, the chain saved to its data folder and read back
// by a new node, the miner that adds a block every interval, and the
// published Output parameters as the only ones the node starts with.

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "chain_protocol/src/value/txid.hpp"
#include "protocol/src/transaction/builder.hpp"
#include "tools/regtest_node/src/block_builder.hpp"
#include "tools/regtest_node/tests/sapling_test_keys.hpp"
#include "wallet/src/rpc/methods.hpp"
#include "wallet/src/sapling/block_parse.hpp"

namespace regtest::test {
namespace {

using nlohmann::json;

std::filesystem::path scratch(const std::string& name)
{
    auto dir = std::filesystem::temp_directory_path() / ("vorlane-regtest-test-" + name + "-" +
                                                         std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    return dir;
}

TEST(RegtestOperation, LoadBlocksCarryForeignOutputsTheWalletReads)
{
    auto node = started();
    const json hashes = ok(node->call("regtest_mineforeign", {2, 10}));
    ASSERT_EQ(hashes.size(), 2u);
    const json state = ok(node->call("z_gettreestate", {"2"}));
    const auto tree = protocol::sapling::CommitmentTree::parse(
        *chain::from_hex(state["sapling"]["commitments"]["finalState"].get<std::string>()));
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->size(), 20u);

    auto client = client_for(node->url());
    const auto raw = client.call("getblock", wallet::rpc_params("1", 0));
    ASSERT_TRUE(raw);
    const auto block = wallet::parse_block(*chain::from_hex(raw->string().value_or("")));
    ASSERT_TRUE(block) << block.error().display();
    ASSERT_EQ(block->txs.size(), 2u);
    EXPECT_EQ(block->txs[1].tx.sapling_output_count(), 10u);
    // The node's own checks would refuse them: their proofs are random.
    EXPECT_FALSE(node->node().state().verifier().output_proof(block->txs[1].tx.sapling->outputs[0]));
    // A wallet scan over them finds nothing and keeps the node's tree.
    const wallet::SaplingState scan = scanned(sapling_account(41), node->url(), 2);
    EXPECT_TRUE(scan.tip->notes.empty());
    EXPECT_EQ(scan.tip->tree, state["sapling"]["commitments"]["finalState"]);
}

TEST(RegtestOperation, PlannedFaultsReachTheWalletClient)
{
    auto node = started();
    wallet::RpcConfig own{node->url(), std::nullopt, 1, wallet::RpcMode::OwnNode};
    auto client = std::move(*wallet::RpcClient::create(own));
    struct Case {
        json params;
        wallet::WalletErrorKind kind;
        std::string text_start;
    };
    const std::vector<Case> cases{
        {{"status", 1, 503}, wallet::WalletErrorKind::NodeUnreachable, "your node at " + node->url() + ": HTTP 503"},
        {{"status", 1, 429}, wallet::WalletErrorKind::NodeBusy, "your node at "},
        {{"badjson", 1}, wallet::WalletErrorKind::NodeUnreachable, "bad JSON from the node: "},
        {{"drop", 1}, wallet::WalletErrorKind::NodeUnreachable, "your node at "},
        {{"delay", 1, 1500}, wallet::WalletErrorKind::NodeUnreachable, "your node at "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.params.dump());
        ok(node->call("regtest_fault", c.params));
        const auto answer = wallet::get_tip_height(client);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().kind(), c.kind);
        EXPECT_TRUE(answer.error().text().starts_with(c.text_start)) << answer.error().text();
        EXPECT_EQ(node->node().faults().pending(), 0u);
    }
    // Faults cover the planned number of requests, then the node answers again.
    ok(node->call("regtest_fault", {"status", 2, 500}));
    EXPECT_FALSE(wallet::get_tip_height(client));
    EXPECT_FALSE(wallet::get_tip_height(client));
    EXPECT_EQ(*wallet::get_tip_height(client), 0u);
    ok(node->call("regtest_fault", {"status", 3, 500}));
    ok(node->call("regtest_fault", {"clear"}));
    EXPECT_EQ(*wallet::get_tip_height(client), 0u);
    // A fault that names a method lets the other requests through, those of
    // other methods and batches, and meets the first request of its method.
    node->node().faults().add({.kind = regtest::FaultKind::Status, .status = 500, .method = "getbestblockhash"}, 1);
    EXPECT_EQ(*wallet::get_tip_height(client), 0u);
    const auto batch =
        client.call_batch({{"getbestblockhash", wallet::rpc_params()}, {"getblockcount", wallet::rpc_params()}});
    ASSERT_TRUE(batch);
    EXPECT_TRUE((*batch)[0]);
    EXPECT_EQ(node->node().faults().pending(), 1u);
    const auto refused = client.call("getbestblockhash", wallet::rpc_params());
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().text().starts_with("your node at " + node->url() + ": HTTP 500"))
        << refused.error().text();
    EXPECT_EQ(node->node().faults().pending(), 0u);
    EXPECT_TRUE(client.call("getbestblockhash", wallet::rpc_params()));
}

TEST(RegtestOperation, SavedChainAndMempoolAreReadBack)
{
    const auto dir = scratch("saved");
    const TKey owner(42), payee(43);
    json tip, tree, utxos;
    std::string pending;
    {
        testing::StartOptions options;
        options.data_dir = dir;
        auto node = started(options);
        const json hashes = ok(node->call("generatetoaddress", {101, owner.address}));
        ok(node->call("regtest_paysapling", {default_address_text(sapling_account(44)), 5'000, "kept"}));
        ok(node->call("regtest_mineforeign", {1, 3}));
        const json first = ok(node->call("getblock", {hashes[0], 1}));
        protocol::tx::TransparentBuilder builder(chain::ConsensusBranch::Nu6, 0);
        ASSERT_TRUE(builder.add_p2pkh_input({*chain::txid_from_hex(first["tx"][0].get<std::string>()), 0},
                                            BLOCK_SUBSIDY, owner.secret));
        ASSERT_TRUE(builder.add_output(payee.script, BLOCK_SUBSIDY - 10'000));
        pending = ok(node->call("sendrawtransaction", {chain::to_hex(builder.build()->bytes)}));
        tip = ok(node->call("getbestblockhash"));
        tree = ok(node->call("z_gettreestate", {"103"}));
        utxos = ok(node->call("getaddressutxos", {{{"addresses", {owner.address}}}}));
    }
    testing::StartOptions options;
    options.data_dir = dir;
    auto again = started(options);
    EXPECT_EQ(ok(again->call("getbestblockhash")), tip);
    EXPECT_EQ(ok(again->call("z_gettreestate", {"103"})), tree);
    EXPECT_EQ(ok(again->call("getaddressutxos", {{{"addresses", {owner.address}}}})), utxos);
    EXPECT_EQ(ok(again->call("getrawmempool")), json::array({pending}));
    ok(again->call("generatetoaddress", {1, owner.address}));
    EXPECT_EQ(ok(again->call("getaddressutxos", {{{"addresses", {payee.address}}}})).size(), 1u);
    again.reset();

    // A damaged file stops the start instead of serving another chain.
    std::ofstream(dir / CHAIN_FILE_NAME) << "{\"blocks\": [{\"hex\": \"00\"}]}";
    EXPECT_FALSE(testing::start_node(options));
    std::filesystem::remove_all(dir);
}

TEST(RegtestOperation, MinesOnItsOwnEveryInterval)
{
    testing::StartOptions options;
    options.mine_every = std::chrono::seconds(1);
    auto node = started(options);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ok(node->call("getblockcount")) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_GE(ok(node->call("getblockcount")).get<int>(), 1);
}

TEST(RegtestOperation, OutputProofsAreCheckedOnlyUnderThePublishedFile)
{
    NodeOptions options;
    options.output_params = testing::test_spend_params_file();  // a Groth16 file, not the published one
    const auto refused = Node::start(options);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("not the published sapling-output.params"), std::string::npos) << refused.error();
}

}  // namespace
}  // namespace regtest::test
