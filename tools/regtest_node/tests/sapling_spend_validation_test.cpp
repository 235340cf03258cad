// Sapling spends sent to the node: a transaction of the protocol library's
// builder with two spends and two outputs (proved under the test Spend
// parameters the node was started with) is accepted and mined; copies with
// one part changed are refused with the check that catches them: spend and
// output proofs, spend-authorisation and binding signatures, an unknown
// anchor, a nullifier spent in the chain or in the mempool, and a node
// without a Spend key.

#include <gtest/gtest.h>

#include "chain_protocol/src/value/txid.hpp"
#include "protocol/src/sapling_builder/builder.hpp"
#include "tools/regtest_node/tests/sapling_test_keys.hpp"
#include "wallet/src/rpc/methods.hpp"
#include "wallet/src/sapling/scan_state.hpp"

namespace regtest::test {
namespace {

using nlohmann::json;
namespace sb = protocol::sapling_builder;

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
    return [] {
        SpendFixture s;
        s.node = started();
        const TKey miner(23);
        const std::string owner_address = default_address_text(s.owner);
        ok(s.node->call("regtest_paysapling", {owner_address, 100'000'000, "first"}));
        ok(s.node->call("regtest_paysapling", {owner_address, 200'000'000, "second"}));
        ok(s.node->call("generatetoaddress", {2, miner.address}));

        const wallet::SaplingState state = scanned(s.owner, s.node->url(), 4);
        EXPECT_EQ(state.tip->notes.size(), 2u);
        const auto anchor = wallet::tree_anchor(state);
        EXPECT_TRUE(anchor);
        sb::Builder builder(chain::ConsensusBranch::Nu6, 5, 45, *anchor);
        for (const auto& rec : state.tip->notes) {
            const auto note = wallet::note_from_record(rec);
            const auto witness = wallet::witness_from_record(rec);
            EXPECT_TRUE(note && witness);
            EXPECT_TRUE(builder.add_spend(s.owner.expanded(), *note, witness->path()));
        }
        protocol::sapling::Memo memo{};
        memo[0] = 0xF6;
        EXPECT_TRUE(builder.add_output(s.owner.expanded().ovk,
                                       s.payee.to_diversifiable_full_viewing_key().default_address().second,
                                       250'000'000, memo));
        EXPECT_TRUE(builder.add_output(s.owner.expanded().ovk,
                                       s.owner.to_diversifiable_full_viewing_key().default_address().second,
                                       300'000'000 - 250'000'000 - 10'000, memo));
        auto built = builder.build(testing::test_proving_parameters());
        EXPECT_TRUE(built) << built.error().message;
        s.signed_tx = std::move(*built);
        return s;
    }();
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
