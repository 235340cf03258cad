// Reorganisations: invalidateblock takes blocks off and puts their
// transactions back in the mempool; a competing branch replaces the newest
// blocks; the tree state, the address index and the wallet's own Sapling
// sync (which rolls back to its checkpoint) follow the new chain.

#include <gtest/gtest.h>

#include "chain_protocol/src/value/txid.hpp"
#include "protocol/src/transaction/builder.hpp"
#include "tools/regtest_node/src/block_builder.hpp"
#include "tools/regtest_node/tests/sapling_test_keys.hpp"
#include "wallet/src/rpc/methods.hpp"

namespace regtest::test {
namespace {

using nlohmann::json;

// Heights carry the test: 5 blocks to one address, the Sapling payment in block 6 and 2 more
// blocks give tip 8. The node's tree state, its address index and a wallet scanned before the
// reorg are then each compared with the new branch.
TEST(RegtestReorg, CompetingBranchReplacesBlocksTreeStateAndAddressIndex)
{
    auto node = started();
    const TKey a(31), b(32);
    const auto account = sapling_account(33);
    ok(node->call("generatetoaddress", {5, a.address}));
    ok(node->call("regtest_paysapling", {default_address_text(account), 70'000'000, "gone after the reorg"}));
    ok(node->call("generatetoaddress", {2, a.address}));  // tip 8
    const json old_hash6 = ok(node->call("getblockhash", {6}));
    const json tree_before = ok(node->call("z_gettreestate", {"8"}));
    // "000000" is how an empty Sapling tree is written, so this proves block 6 added a commitment
    // before the same height is asked for again after the reorg.
    EXPECT_NE(tree_before["sapling"]["commitments"]["finalState"], "000000");

    // The wallet scans to 8 and finds the note.
    wallet::SaplingState state = scanned(account, node->url(), 8);
    ASSERT_EQ(state.tip->notes.size(), 1u);

    // Takes off 3 blocks (8, 7, 6) and mines 4 on block 5, so the tip is 5 + 4 = 9 and replaced[0]
    // is the new block 6.
    const json replaced = ok(node->call("regtest_reorg", {3, 4, b.address}));
    ASSERT_EQ(replaced.size(), 4u);
    EXPECT_EQ(ok(node->call("getblockcount")), 9);
    EXPECT_EQ(ok(node->call("getblockhash", {6})), replaced[0]);
    EXPECT_NE(ok(node->call("getblockhash", {6})), old_hash6);
    EXPECT_EQ(node->call("getblock", {old_hash6, 0}).error().code, RPC_INVALID_ADDRESS_OR_KEY);

    const json tree_after = ok(node->call("z_gettreestate", {"8"}));
    EXPECT_EQ(tree_after["sapling"]["commitments"]["finalState"], "000000");
    // Only the coinbases of blocks 1 to 5 remain for this address; those of 7 and 8 went with the
    // old branch. The braces build an array holding one object.
    EXPECT_EQ(ok(node->call("getaddresstxids", {{{"addresses", {a.address}}}})).size(), 5u);
    EXPECT_EQ(ok(node->call("getaddresstxids", {{{"addresses", {b.address}}}})).size(), 4u);
    EXPECT_EQ(ok(node->call("getaddressutxos", {{{"addresses", {a.address}}}})).size(), 5u);

    // The wallet's next step sees the fork, rolls back and loses the note.
    auto client = client_for(node->url());
    wallet::ScanProgress progress;
    // The state still holds the old branch up to 8, and this one call must both roll it back and
    // scan on to 9.
    const auto step = wallet::sync_sapling_step(state, chain::Network::Regtest,
                                                account.to_diversifiable_full_viewing_key(), client, 9, progress,
                                                std::nullopt);
    ASSERT_TRUE(step) << step.error().display();
    // The height the wallet had reached, not the fork point, which is block 5.
    EXPECT_EQ(step->reorg_from, 8u);
    EXPECT_EQ(step->scanned_to, 9u);
    EXPECT_TRUE(state.tip->notes.empty());
    EXPECT_EQ(state.tip->tree, "000000");
}

// Follows one transparent payment from the mempool into block 102, back to the mempool when that
// block is invalidated, and into a new block 102.
TEST(RegtestReorg, InvalidatedBlocksReturnTheirTransactionsToTheMempool)
{
    auto node = started();
    const TKey owner(34), payee(35);
    // A coinbase output needs 100 blocks before it can be spent; with tip 101, that of block 1 is
    // old enough for block 102.
    const json hashes = ok(node->call("generatetoaddress", {101, owner.address}));
    const json first = ok(node->call("getblock", {hashes[0], 1}));

    protocol::tx::TransparentBuilder builder(chain::ConsensusBranch::Nu6, 0);
    ASSERT_TRUE(builder.add_p2pkh_input({*chain::txid_from_hex(first["tx"][0].get<std::string>()), 0}, BLOCK_SUBSIDY,
                                        owner.secret));
    // The 10'000 left unassigned is the fee.
    ASSERT_TRUE(builder.add_output(payee.script, BLOCK_SUBSIDY - 10'000));
    const auto tx = builder.build();
    ASSERT_TRUE(tx);
    const std::string txid = ok(node->call("sendrawtransaction", {chain::to_hex(tx->bytes)}));
    const json mined = ok(node->call("generatetoaddress", {2, owner.address}));  // tx in 102, tip 103
    EXPECT_EQ(ok(node->call("getaddressutxos", {{{"addresses", {payee.address}}}})).size(), 1u);

    // Naming block 102 also takes off 103 above it. json::array is spelled out because braces
    // around a single json value may copy that value instead of making a one-element array,
    // depending on the compiler.
    EXPECT_TRUE(ok(node->call("invalidateblock", json::array({mined[0]}))).is_null());
    EXPECT_EQ(ok(node->call("getblockcount")), 101);
    // The exact match also shows that the coinbases of the removed blocks do not enter the
    // mempool.
    EXPECT_EQ(ok(node->call("getrawmempool")), json::array({txid}));
    EXPECT_TRUE(ok(node->call("getaddressutxos", {{{"addresses", {payee.address}}}})).empty());
    EXPECT_TRUE(ok(node->call("getaddresstxids", {{{"addresses", {payee.address}}}})).empty());
    const json pending = ok(node->call("getrawtransaction", {txid, 1}));
    EXPECT_FALSE(pending.contains("height"));

    // Mined again on the new branch.
    ok(node->call("generatetoaddress", {1, owner.address}));
    EXPECT_EQ(ok(node->call("getrawtransaction", {txid, 1}))["height"], 102);
    // Genesis is a known block that may not be removed, so its error code differs from that of the
    // unknown hash below.
    EXPECT_EQ(node->call("invalidateblock", json::array({ok(node->call("getblockhash", {0}))})).error().code, RPC_INVALID_PARAMETER);
    EXPECT_EQ(node->call("invalidateblock", {std::string(64, '1')}).error().code, RPC_INVALID_ADDRESS_OR_KEY);
}

}  // namespace
}  // namespace regtest::test
