// The node pays a Sapling address with a memo through a shielded coinbase
// output with a real Output proof: the wallet's own Sapling sync step finds
// the note and its memo, the node's tree state matches the wallet's tree,
// and the proof verifies under the published Output key.

#include <gtest/gtest.h>

#include "chain_protocol/src/value/txid.hpp"
#include "protocol/src/sapling/address_encoding.hpp"
#include "protocol/src/sapling/note_encryption.hpp"
#include "protocol/src/sapling/zip32.hpp"
#include "protocol/src/transaction/transaction.hpp"
#include "tools/regtest_node/tests/sapling_test_keys.hpp"
#include "wallet/src/rpc/methods.hpp"
#include "wallet/src/sapling/sync_step.hpp"

namespace regtest::test {
namespace {

using nlohmann::json;

TEST(RegtestSaplingPayment, WalletSyncFindsThePaidNoteAndMemo)
{
    auto node = started();
    const auto dfvk = sapling_account(3).to_diversifiable_full_viewing_key();
    const std::string address = default_address_text(sapling_account(3));

    const TKey miner(4);
    ok(node->call("generatetoaddress", {2, miner.address}));
    const json paid = ok(node->call("regtest_paysapling", {address, 150'000'000, "for the test"}));
    ok(node->call("generatetoaddress", {1, miner.address}));
    EXPECT_EQ(paid["blockhash"], ok(node->call("getblockhash", {3})));

    auto client = client_for(node->url());
    wallet::SaplingState state = wallet::SaplingState::create(1);
    wallet::ScanProgress progress;
    const auto step = wallet::sync_sapling_step(state, chain::Network::Regtest, dfvk, client, 4, progress, std::nullopt);
    ASSERT_TRUE(step) << step.error().display();
    EXPECT_EQ(step->new_notes, 1u);
    EXPECT_TRUE(step->caught_up);
    ASSERT_TRUE(state.tip);
    ASSERT_EQ(state.tip->notes.size(), 1u);
    const auto& note = state.tip->notes[0];
    EXPECT_EQ(note.txid, paid["txid"]);
    EXPECT_EQ(note.height, 3u);
    EXPECT_EQ(note.value, 150'000'000u);
    const std::string memo_text = "for the test";
    EXPECT_TRUE(note.memo.starts_with(chain::to_hex(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(memo_text.data()), memo_text.size()))));

    // The node's tree state is the wallet's tree at the same height.
    const json tree = ok(node->call("z_gettreestate", {"4"}));
    EXPECT_EQ(tree["sapling"]["commitments"]["finalState"], state.tip->tree);

    // The output: a real proof under the published key, and readable by the
    // all-zero outgoing viewing key, as shielded coinbase outputs must be.
    const std::string raw = ok(node->call("getrawtransaction", {paid["txid"], 0}));
    const auto read = protocol::tx::read_transaction(*chain::from_hex(raw), chain::ConsensusBranch::Nu6);
    ASSERT_TRUE(read);
    ASSERT_TRUE(read->tx.is_coinbase());
    auto output = read->tx.sapling->outputs.at(0);
    const auto& verifier = node->node().state().verifier();
    EXPECT_TRUE(verifier.output_proof(output));
    EXPECT_TRUE(protocol::sapling::try_output_recovery(protocol::sapling::OutgoingViewingKey{},
                                                       protocol::sapling::output_view(output)));
    output.proof[100] ^= 0x01;
    EXPECT_FALSE(verifier.output_proof(output));
}

TEST(RegtestSaplingPayment, RefusesWhatIsNoPayment)
{
    auto node = started();
    EXPECT_EQ(node->call("regtest_paysapling", {"vregtestsapling1xyz", 5, ""}).error().code, RPC_INVALID_ADDRESS_OR_KEY);
    const std::string address = default_address_text(sapling_account(5));
    EXPECT_EQ(node->call("regtest_paysapling", {address, 0}).error().code, RPC_INVALID_PARAMETER);
    EXPECT_EQ(node->call("regtest_paysapling", {address, 5, std::string(513, 'm')}).error().code, RPC_INVALID_PARAMETER);
    EXPECT_EQ(ok(node->call("getblockcount")), 0);
}

}  // namespace
}  // namespace regtest::test
