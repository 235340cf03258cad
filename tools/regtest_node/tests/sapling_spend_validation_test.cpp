// Sapling spends sent to the node: a transaction of the protocol library's
// builder with two spends and two outputs (proved under the test Spend
// parameters the node was started with) is accepted and mined; copies with
// one part changed are refused with the check that catches them: spend and
// output proofs, spend-authorisation and binding signatures, an unknown
// anchor, a nullifier spent in the chain or in the mempool, and a node
// without a Spend key.

#include <gtest/gtest.h>

#include "chain_protocol/src/value/txid.hpp"
#include "tools/regtest_node/testing/sapling_spends.hpp"
#include "tools/regtest_node/tests/sapling_test_keys.hpp"
#include "wallet/src/rpc/methods.hpp"

namespace regtest::test {
namespace {

using nlohmann::json;

struct SpendFixture {
    std::unique_ptr<testing::TestNode> node;
    protocol::sapling::ExtendedSpendingKey owner = sapling_account(21);
    protocol::sapling::ExtendedSpendingKey payee = sapling_account(22);
    protocol::tx::SignedTransaction signed_tx;
};

// Two notes of 1 and 2 coins paid to the owner, then a transaction that
// spends both and pays 2.5 coins to the payee with the rest back to the owner.
SpendFixture fixture()
{
    SpendFixture s;
    s.node = started();
    const auto payee = s.payee.to_diversifiable_full_viewing_key().default_address().second;
    auto built = testing::pay_and_spend(*s.node, s.owner, {100'000'000, 200'000'000}, payee, 250'000'000);
    EXPECT_TRUE(built) << built.error();
    ok(s.node->call("generatetoaddress", {2, TKey(23).address}));
    s.signed_tx = std::move(*built);
    return s;
}

std::string hex_of(const protocol::tx::Transaction& t) { return chain::to_hex(*protocol::tx::write_transaction(t)); }

struct Refusal {
    const char* what;
    std::function<void(protocol::tx::Transaction&)> change;
    std::string message;
};

void expect_refusals(testing::TestNode& node, const protocol::tx::Transaction& base, const std::vector<Refusal>& cases)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        protocol::tx::Transaction t = base;
        c.change(t);
        const auto answer = node.call("sendrawtransaction", {hex_of(t)});
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().code, RPC_TRANSACTION_REJECTED);
        EXPECT_EQ(answer.error().message, c.message);
    }
}

// One test, since proving the transaction is the costly part.
TEST(RegtestSaplingSpends, RefusesEveryBrokenPartThenAcceptsAndMinesTwoSpends)
{
    SpendFixture f = fixture();
    const protocol::tx::Transaction& base = f.signed_tx.tx;
    ASSERT_EQ(base.sapling->spends.size(), 2u);
    ASSERT_EQ(base.sapling->outputs.size(), 2u);
    expect_refusals(*f.node, base,
                    {
                        {"spend proof", [](auto& t) { t.sapling->spends[1].proof[7] ^= 0x01; },
                         "16: bad-txns-sapling-spend-proof-invalid"},
                        {"spend authorisation", [](auto& t) { t.sapling->spends[0].spend_auth_sig[3] ^= 0x01; },
                         "16: bad-txns-sapling-spend-auth-sig-invalid"},
                        {"output proof", [](auto& t) { t.sapling->outputs[1].proof[50] ^= 0x01; },
                         "16: bad-txns-sapling-output-proof-invalid"},
                        {"binding signature", [](auto& t) { t.sapling->binding_sig[5] ^= 0x01; },
                         "16: bad-txns-sapling-binding-sig-invalid"},
                        // The balance is signed too: the first signature checked fails.
                        {"value balance", [](auto& t) { t.sapling->value_balance += 1; },
                         "16: bad-txns-sapling-spend-auth-sig-invalid"},
                        {"unknown anchor",
                         [](auto& t) {
                             for (auto& s : t.sapling->spends) s.anchor[0] ^= 0x01;
                         },
                         "16: bad-txns-sapling-unknown-anchor"},
                        {"same nullifier twice",
                         [](auto& t) { t.sapling->spends[1].nullifier = t.sapling->spends[0].nullifier; },
                         "16: bad-spend-description-nullifiers-duplicate"},
                        {"expired", [](auto& t) { t.expiry_height = 4; }, "16: tx-overwinter-expired"},
                    });

    // A node without a Spend key cannot take any spend.
    testing::StartOptions without;
    without.spend_key = false;
    auto keyless = started(without);
    const auto refused = keyless->call("sendrawtransaction", {hex_of(base)});
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message.starts_with("16: bad-txns-sapling-")) << refused.error().message;

    // The transaction itself.
    const std::string txid = chain::txid_hex(f.signed_tx.txid);
    EXPECT_EQ(ok(f.node->call("sendrawtransaction", {chain::to_hex(f.signed_tx.bytes)})), txid);

    // Another transaction with a nullifier in the mempool.
    expect_refusals(*f.node, base,
                    {{"nullifier in the mempool", [](auto& t) { t.expiry_height += 1; }, "18: txn-mempool-conflict"}});

    ok(f.node->call("generatetoaddress", {1, TKey(23).address}));
    const json mined = ok(f.node->call("getrawtransaction", {txid, 1}));
    EXPECT_EQ(mined["height"], 5);
    EXPECT_EQ(mined["vShieldedSpend"].size(), 2u);
    expect_refusals(*f.node, base,
                    {{"nullifier in the chain", [](auto& t) { t.expiry_height += 1; },
                      "16: bad-txns-sapling-nullifier-spent"}});

    // The payee's wallet finds the payment.
    const wallet::SaplingState payee = scanned(f.payee, f.node->url(), 5);
    ASSERT_EQ(payee.tip->notes.size(), 1u);
    EXPECT_EQ(payee.tip->notes[0].value, 250'000'000u);
    EXPECT_EQ(payee.tip->notes[0].txid, txid);
}

}  // namespace
}  // namespace regtest::test
