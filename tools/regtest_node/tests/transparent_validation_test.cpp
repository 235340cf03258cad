// Transparent transactions sent to the node: one from the protocol
// library's builder is accepted, announced in the mempool, mined and
// indexed; a repeat counts as already sent; and the node refuses, with a
// node's error, a bad signature, a spent, missing or immature input, a fee
// below ZIP-317, an expired transaction and bytes that are no transaction.

#include <gtest/gtest.h>

#include "chain_protocol/src/value/txid.hpp"
#include "protocol/src/transaction/builder.hpp"
#include "tools/regtest_node/src/block_builder.hpp"
#include "tools/regtest_node/src/rpc_error.hpp"
#include "tools/regtest_node/src/validation.hpp"
#include "tools/regtest_node/tests/node_fixture.hpp"
#include "wallet/src/rpc/methods.hpp"

namespace regtest::test {
namespace {

using nlohmann::json;
using protocol::tx::OutPoint;

struct Funded {
    std::unique_ptr<testing::TestNode> node;
    TKey owner{11};
    TKey payee{12};
    std::vector<OutPoint> coinbases;  // mature, oldest first
};

// A node with 101 blocks: the first coinbase of `owner` is mature.
Funded funded_node()
{
    Funded f;
    f.node = started();
    const json hashes = ok(f.node->call("generatetoaddress", {101, f.owner.address}));
    for (std::size_t i = 0; i < hashes.size(); ++i) {
        const json block = ok(f.node->call("getblock", {hashes[i], 1}));
        f.coinbases.push_back(OutPoint{*chain::txid_from_hex(block["tx"][0].get<std::string>()), 0});
    }
    return f;
}

// A payment from the owner's coinbase output to the payee, with change.
protocol::tx::SignedTransaction pay(const Funded& f, const OutPoint& from, std::uint64_t amount, std::uint64_t fee,
                                    std::uint32_t expiry = 0)
{
    protocol::tx::TransparentBuilder b(chain::ConsensusBranch::Nu6, expiry);
    EXPECT_TRUE(b.add_p2pkh_input(from, BLOCK_SUBSIDY, f.owner.secret));
    EXPECT_TRUE(b.add_output(f.payee.script, amount));
    EXPECT_TRUE(b.add_output(f.owner.script, BLOCK_SUBSIDY - amount - fee));
    auto built = b.build();
    EXPECT_TRUE(built) << built.error().message;
    return *built;
}

constexpr std::uint64_t FEE = 10'000;  // two logical actions

TEST(RegtestTransparent, BuilderTransactionIsAcceptedMinedAndIndexed)
{
    Funded f = funded_node();
    auto client = client_for(f.node->url());
    const auto tx = pay(f, f.coinbases[0], 100'000'000, FEE, 200);
    const std::string txid = chain::txid_hex(tx.txid);

    const auto sent = wallet::send_raw_transaction(client, chain::to_hex(tx.bytes), txid);
    ASSERT_TRUE(sent) << sent.error().display();
    EXPECT_EQ(*sent, txid);
    EXPECT_EQ(*wallet::get_raw_mempool(client), std::vector<std::string>{txid});
    // A repeat is answered as a node answers it, and the wallet takes it as sent.
    const auto again = client.call_once("sendrawtransaction", wallet::rpc_params(chain::to_hex(tx.bytes)));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().rpc_code(), RPC_TRANSACTION_ALREADY_IN_CHAIN);
    EXPECT_NE(again.error().text().find("already exists in mempool"), std::string::npos);
    EXPECT_EQ(*wallet::send_raw_transaction(client, chain::to_hex(tx.bytes), txid), txid);

    ok(f.node->call("generatetoaddress", {1, f.owner.address}));
    EXPECT_TRUE(wallet::get_raw_mempool(client)->empty());
    const auto payee_utxos = wallet::get_address_utxos(client, {f.payee.address});
    ASSERT_EQ(payee_utxos->size(), 1u);
    EXPECT_EQ((*payee_utxos)[0].txid, txid);
    EXPECT_EQ((*payee_utxos)[0].satoshis, 100'000'000u);
    EXPECT_EQ((*payee_utxos)[0].height, 102u);
    // The owner's history holds the spend; its spent coinbase left its outputs.
    const auto owner_txids = wallet::get_address_txids(client, {f.owner.address}, 1, 102);
    EXPECT_EQ(owner_txids->back(), txid);
    const auto owner_utxos = wallet::get_address_utxos(client, {f.owner.address});
    ASSERT_TRUE(owner_utxos);
    for (const auto& u : *owner_utxos)
        EXPECT_FALSE(u.txid == chain::txid_hex(f.coinbases[0].txid) && u.output_index == 0);
    // The coinbase of the new block carries the fee.
    const json tip = ok(f.node->call("getblock", {"102", 1}));
    const json coinbase = ok(f.node->call("getrawtransaction", {tip["tx"][0], 1}));
    EXPECT_EQ(coinbase["vout"][0]["valueZat"], BLOCK_SUBSIDY + FEE);
    // Mined: a repeat is now "already in block chain".
    const auto mined = client.call_once("sendrawtransaction", wallet::rpc_params(chain::to_hex(tx.bytes)));
    EXPECT_EQ(mined.error().rpc_code(), RPC_TRANSACTION_ALREADY_IN_CHAIN);
}

TEST(RegtestTransparent, RefusalsCarryTheNodesError)
{
    Funded f = funded_node();
    // Spend the first coinbase, so that its output is gone.
    ok(f.node->call("sendrawtransaction", {chain::to_hex(pay(f, f.coinbases[0], 1'000'000, FEE).bytes)}));
    ok(f.node->call("generatetoaddress", {1, f.owner.address}));
    const OutPoint mature = f.coinbases[1];

    auto bad_signature = pay(f, mature, 1'000'000, FEE).tx;
    bad_signature.inputs[0].script_sig[10] ^= 1;
    auto unknown = pay(f, OutPoint{chain::Hash32{1, 2, 3}, 0}, 1'000'000, FEE);
    auto in_pool_conflict_first = pay(f, f.coinbases[2], 1'000'000, FEE);
    ok(f.node->call("sendrawtransaction", {chain::to_hex(in_pool_conflict_first.bytes)}));

    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::int64_t code;
        std::string message;
    };
    const std::vector<Case> cases{
        {"bad signature", *protocol::tx::write_transaction(bad_signature), RPC_TRANSACTION_REJECTED,
         "16: mandatory-script-verify-flag-failed"},
        {"spent input", pay(f, f.coinbases[0], 2'000'000, FEE).bytes, RPC_TRANSACTION_ERROR, "Missing inputs"},
        {"unknown input", unknown.bytes, RPC_TRANSACTION_ERROR, "Missing inputs"},
        {"immature coinbase", pay(f, f.coinbases.back(), 1'000'000, FEE).bytes, RPC_TRANSACTION_REJECTED,
         "16: bad-txns-premature-spend-of-coinbase"},
        {"fee below ZIP-317", pay(f, mature, 1'000'000, FEE - 1).bytes, RPC_TRANSACTION_REJECTED,
         "66: insufficient fee: 9999 paid, ZIP-317 asks 10000"},
        {"absurd fee", pay(f, mature, 1'000'000, 20'000'000).bytes, RPC_TRANSACTION_REJECTED, "256: absurdly-high-fee"},
        {"expired", pay(f, mature, 1'000'000, FEE, 100).bytes, RPC_TRANSACTION_REJECTED, "16: tx-overwinter-expired"},
        {"expiring soon", pay(f, mature, 1'000'000, FEE, 104).bytes, RPC_TRANSACTION_REJECTED, "16: tx-expiring-soon"},
        {"pool conflict", pay(f, f.coinbases[2], 3'000'000, FEE).bytes, RPC_TRANSACTION_REJECTED,
         "18: txn-mempool-conflict"},
        {"not a transaction", {1, 2, 3}, RPC_DESERIALIZATION_ERROR, "TX decode failed"},
    };
    auto client = client_for(f.node->url());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto answer = wallet::send_raw_transaction(client, chain::to_hex(c.bytes), std::string(64, '0'));
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().kind(), wallet::WalletErrorKind::Rpc);
        EXPECT_EQ(answer.error().rpc_code(), c.code);
        EXPECT_TRUE(answer.error().text().starts_with(c.message)) << answer.error().text();
    }
    // Nothing refused reached the pool.
    EXPECT_EQ(ok(f.node->call("getrawmempool")).size(), 1u);
}

}  // namespace
}  // namespace regtest::test
