// The node answers every method the wallet uses in the shapes the wallet's
// own client reads: tested through the wallet's code paths against a running
// node, with the chain check, the block fetcher's calls and parser, the
// address index, the tree state, the transaction reader and the cookie.

#include <gtest/gtest.h>

#include <fstream>

#include "chain_protocol/src/value/txid.hpp"
#include "protocol/src/sapling/commitment_tree.hpp"
#include "protocol/src/sapling/zip32.hpp"
#include "tools/regtest_node/tests/node_fixture.hpp"
#include "tools/regtest_node/src/genesis.hpp"
#include "wallet/src/rpc/chain_check.hpp"
#include "wallet/src/rpc/methods.hpp"
#include "wallet/src/rpc/raw_transaction.hpp"
#include "wallet/src/sapling/block_fetch.hpp"
#include "wallet/src/sapling/block_parse.hpp"

namespace regtest::test {
namespace {

using nlohmann::json;

protocol::sapling::DiversifiableFullViewingKey some_viewing_key()
{
    std::array<std::uint8_t, 32> seed{};
    return protocol::sapling::ExtendedSpendingKey::master(seed).to_diversifiable_full_viewing_key();
}

TEST(RegtestNodeMethods, ChainCheckTakesTheNodeForRegtest)
{
    auto node = started();
    auto client = client_for(node->url());
    const auto status = wallet::check_node_chain(client, chain::Network::Regtest, true);
    ASSERT_TRUE(status) << status.error().display();
    EXPECT_EQ(status->chain, "test");
    EXPECT_EQ(status->blocks, 0u);
    EXPECT_EQ(status->peers, 0u);
    EXPECT_EQ(*wallet::get_block_hash(client, 0), std::string(wallet::REGTEST_GENESIS_HASH));
    EXPECT_EQ(REGTEST_GENESIS_HASH, wallet::REGTEST_GENESIS_HASH);
    // Block 0's one transaction is the family's version 1 genesis coinbase,
    // whose id (double SHA-256 of its bytes) is the header's Merkle root.
    const auto genesis = regtest_genesis_block();
    const std::span<const std::uint8_t> coinbase(genesis.begin() + 178, genesis.end());
    EXPECT_EQ(ok(node->call("getblock", {"0", 1}))["tx"],
              json::array({chain::txid_hex(protocol::hash::sha256d(coinbase))}));

    const auto testnet = wallet::check_node_chain(client, chain::Network::Testnet, true);
    ASSERT_FALSE(testnet);
    EXPECT_EQ(testnet.error().kind(), wallet::WalletErrorKind::NodeNetworkMismatch);

    const auto report = wallet::test_node(wallet::RpcConfig{node->url(), std::nullopt, 30, wallet::RpcMode::Custom},
                                          chain::Network::Regtest);
    EXPECT_TRUE(report.chain_ok);
    EXPECT_TRUE(report.ready);
}

TEST(RegtestNodeMethods, EveryMethodReadsThroughTheWalletClient)
{
    auto node = started();
    const TKey miner(7);
    ASSERT_EQ(ok(node->call("generatetoaddress", {3, miner.address})).size(), 3u);
    auto client = client_for(node->url());

    ASSERT_EQ(*wallet::get_tip_height(client), 3u);
    EXPECT_EQ(*wallet::count_connected_peers(client), 0u);
    const auto health = client.health();
    ASSERT_TRUE(health && *health);
    EXPECT_EQ((*health)->height, 3u);

    // Blocks as the fetcher asks for them, read by the wallet's parser.
    std::vector<wallet::RpcCall> calls;
    for (std::uint32_t h = 0; h <= 3; ++h) calls.push_back(wallet::getblock_call(h));
    const auto blocks = client.call_batch(calls);
    ASSERT_TRUE(blocks) << blocks.error().display();
    std::string previous;
    for (std::uint32_t h = 0; h <= 3; ++h) {
        ASSERT_TRUE((*blocks)[h]) << (*blocks)[h].error().display();
        const auto bytes = chain::from_hex((*blocks)[h]->string().value_or(""));
        ASSERT_TRUE(bytes);
        if (h == 0) {
            EXPECT_EQ(*bytes, regtest_genesis_block());
        } else {
            const auto parsed = wallet::parse_block(*bytes);
            ASSERT_TRUE(parsed) << parsed.error().display();
            EXPECT_EQ(parsed->prev_hash, previous);
            ASSERT_EQ(parsed->txs.size(), 1u);
            EXPECT_TRUE(parsed->txs[0].tx.is_coinbase());
            EXPECT_EQ(parsed->txs[0].tx.version, 5u);
            EXPECT_EQ(parsed->txs[0].tx.expiry_height, h);
        }
        previous = *wallet::get_block_hash(client, h);
    }

    // The tree state with its height as a decimal text.
    const auto state = client.call("z_gettreestate", wallet::rpc_params("2"));
    ASSERT_TRUE(state) << state.error().display();
    const json tree_state = json::parse(state->raw());
    EXPECT_EQ(tree_state["height"], 2);
    EXPECT_EQ(tree_state["sapling"]["commitments"]["finalState"], "000000");
    const auto empty_root = protocol::sapling::CommitmentTree().root();
    EXPECT_EQ(tree_state["sapling"]["commitments"]["finalRoot"], chain::txid_hex(empty_root));

    // The address index.
    const auto utxos = wallet::get_address_utxos(client, {miner.address});
    ASSERT_TRUE(utxos) << utxos.error().display();
    ASSERT_EQ(utxos->size(), 3u);
    EXPECT_EQ((*utxos)[0].address, miner.address);
    EXPECT_EQ((*utxos)[0].height, 1u);
    EXPECT_EQ((*utxos)[0].script, chain::to_hex(miner.script));
    const auto txids = wallet::get_address_txids(client, {miner.address}, 1, 3);
    ASSERT_TRUE(txids) << txids.error().display();
    ASSERT_EQ(txids->size(), 3u);
    EXPECT_EQ((*txids)[0], (*utxos)[0].txid);
    EXPECT_EQ(wallet::get_address_txids(client, {miner.address}, 2, 3)->size(), 2u);
    EXPECT_TRUE(wallet::get_address_txids(client, {TKey(8).address}, 1, 3)->empty());

    // A verbose transaction read into a history record.
    const auto raw = client.call_batch(wallet::getrawtransaction_calls({(*txids)[1]}));
    ASSERT_TRUE(raw && (*raw)[0]);
    const auto info = wallet::tx_info_from_raw(chain::Network::Regtest, *(*raw)[0], some_viewing_key());
    ASSERT_TRUE(info) << info.error().display();
    EXPECT_EQ(info->txid, (*txids)[1]);
    EXPECT_EQ(info->height, 2u);
    EXPECT_TRUE(info->coinbase);
    ASSERT_EQ(info->outputs.size(), 1u);
    EXPECT_EQ(info->outputs[0].second, miner.address);

    EXPECT_TRUE(wallet::get_raw_mempool(client)->empty());
    const auto missing = client.call("getrawtransaction", wallet::rpc_params(std::string(64, 'a'), 1));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), wallet::WalletErrorKind::Rpc);
    EXPECT_EQ(missing.error().rpc_code(), -5);
    const auto unknown = client.call("getfoo", wallet::rpc_params());
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().rpc_code(), -32601);
}

TEST(RegtestNodeMethods, TheCookieIsRequiredInCookieMode)
{
    testing::StartOptions options;
    options.cookie = true;
    auto node = started(options);
    ASSERT_TRUE(node->cookie_file());
    std::ifstream in(*node->cookie_file());
    std::string cookie;
    std::getline(in, cookie);
    EXPECT_TRUE(cookie.starts_with("__cookie__:"));

    wallet::RpcConfig own{node->url(), node->cookie_file(), 15, wallet::RpcMode::OwnNode};
    auto with_cookie = std::move(*wallet::RpcClient::create(own));
    EXPECT_EQ(*wallet::get_tip_height(with_cookie), 0u);

    auto without = client_for(node->url());
    const auto refused = wallet::get_tip_height(without);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), wallet::WalletErrorKind::CookieUnreadable);

    const auto wrong_file = node->cookie_file()->parent_path() / "wrong";
    std::ofstream(wrong_file) << "__cookie__:00";
    wallet::RpcConfig wrong{node->url(), wrong_file, 15, wallet::RpcMode::OwnNode};
    auto with_wrong = std::move(*wallet::RpcClient::create(wrong));
    EXPECT_EQ(wallet::get_tip_height(with_wrong).error().display(),
              wallet::WalletError::cookie_unreadable("node rejected the cookie (401)").display());

    // The health page needs no cookie.
    EXPECT_TRUE(without.health());
}

}  // namespace
}  // namespace regtest::test
