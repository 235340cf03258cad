// Planning sends through the Sapling builder: the notes a send may spend,
// their order, the ZIP-317 fee of such transactions, and the plan's fee,
// change and dust rules.

#include "wallet/src/shield/sapling_plan.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "chain_protocol/src/value/amount.hpp"
#include "wallet/tests/support/send_fixtures.hpp"

using namespace wallet;
using chain::Network;

namespace {

// The usual amount to send. Note values written as A + 10,000 then read as the payment plus what
// is left for fee and change.
constexpr std::uint64_t A = 100'000;

const SaplingAccountKeys& own_keys()
{
    static const SaplingAccountKeys keys = [] {
        std::array<std::uint8_t, 64> seed{};
        seed.fill(0x11);
        return sapling_account_key(Network::Regtest, seed);
    }();
    return keys;
}

// Holds a pointer to the keys, which stays valid because own_keys returns a static object.
FeeContext context()
{
    return FeeContext{Network::Regtest, 101, &own_keys()};
}

// Carries a memo, so comparing a plan's recipient with this one can show that the memo came
// through the planning too.
Recipient to_sapling()
{
    return *parse_recipient(Network::Regtest, wallet_tests::stranger_sapling_address(Network::Regtest), "hello");
}

Recipient to_transparent()
{
    return *parse_recipient(Network::Regtest, wallet_tests::stranger_t_address(Network::Regtest), std::nullopt);
}

// Leaves height, spent_in and txid at their defaults. Tests that depend on them set them
// afterwards.
NoteRec note(std::uint64_t value, std::string nullifier)
{
    NoteRec n;
    n.value = value;
    n.nullifier = std::move(nullifier);
    return n;
}

// All of these share one txid, so the output index is what tells two of them apart.
SpendableUtxo utxo(std::uint64_t value, std::uint32_t vout)
{
    return SpendableUtxo{std::string(64, 'a'), "tmOwn", value, vout, 10};
}

TEST(SaplingTxFee, BuilderAndDirectRuleAgree)
{
    struct Case {
        std::size_t inputs, notes, t_out, s_out;
        std::uint64_t fee;
    };
    // The fee is 5,000 times the number of actions, with at least two counted. The transparent
    // side counts the larger of inputs and outputs, the Sapling side the larger of notes and
    // outputs, the latter padded to two when there is a Sapling part. For {2, 2, 1, 3} that is 2 +
    // 3 = 5 actions, or 25,000; for 150 inputs and one Sapling output it is 150 + 2 = 152, or
    // 760,000.
    const Case cases[] = {
        {1, 0, 0, 1, 15'000},   // shielding one UTXO: one input, one output padded to two
        {0, 1, 1, 0, 15'000},   // one note to a t-address: one action plus two for the Sapling part
        {0, 1, 1, 1, 15'000},   // the same with change
        {0, 1, 0, 1, 10'000},   // one note to a Sapling address
        {0, 1, 0, 2, 10'000},
        {0, 3, 0, 2, 15'000},
        {3, 0, 0, 2, 25'000},
        {150, 0, 0, 1, 760'000},
        {0, 0, 1, 0, 10'000},   // no Sapling part at all
        {2, 2, 1, 3, 25'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.inputs) + " in, " + std::to_string(c.notes) + " notes, " +
                     std::to_string(c.t_out) + " t out, " + std::to_string(c.s_out) + " s out");
        std::vector<SpendableUtxo> inputs;
        for (std::size_t i = 0; i < c.inputs; ++i) inputs.push_back(utxo(50'000, static_cast<std::uint32_t>(i)));
        auto fee = sapling_tx_fee(context(), inputs, c.notes, c.t_out, c.s_out);
        ASSERT_TRUE(fee) << fee.error().display();
        EXPECT_EQ(*fee, c.fee);
        // The placeholder values play no part.
        if (c.notes == 0) {
            // A value of 7 is far below any of these fees, so the result can't depend on whether
            // the inputs could pay it.
            for (auto& u : inputs) u.value = 7;
            EXPECT_EQ(sapling_tx_fee(context(), inputs, 0, c.t_out, c.s_out), c.fee);
        }
    }
    // One unit above the maximum has to come back as an error, not as a fee or an overflowed sum.
    auto too_big = sapling_tx_fee(context(), std::vector{utxo(chain::MAX_MONEY + 1, 0)}, 0, 0, 1);
    ASSERT_FALSE(too_big);
    EXPECT_EQ(too_big.error(), WalletError::internal("amount out of range"));
}

TEST(SpendableNotes, TipNotesThatNoSendHolds)
{
    WalletData data;
    EXPECT_TRUE(spendable_notes(data).empty());  // no Sapling state
    data.sapling = SaplingState::create(1);
    EXPECT_TRUE(spendable_notes(data).empty());  // no tip

    ScanPoint tip;
    tip.height = 50;
    // One note for each rule: n1 is plain, n2 is spent, n3 lies above the tip, n4 exactly at it,
    // and n5 is held by a pending send. Only n1 and n4 may be left, which also shows that the tip
    // height itself is included.
    tip.notes = {note(1, "n1"), note(2, "n2"), note(3, "n3"), note(4, "n4"), note(5, "n5")};
    tip.notes[1].spent_in = std::string(64, 'c');
    tip.notes[2].height = 51;  // above the tip
    tip.notes[3].height = 50;  // at the tip
    // The tip is assigned here, after its notes have been adjusted; later changes to the local
    // variable would not reach the wallet data.
    data.sapling->tip = tip;
    PendingTx pending;
    pending.nullifiers = {"n5"};
    data.pending = {pending};

    std::vector<std::string> got;
    for (const auto& n : spendable_notes(data)) got.push_back(n.nullifier);
    EXPECT_EQ(got, (std::vector<std::string>{"n1", "n4"}));
}

TEST(NoteOrder, LargerValueFirstThenNullifierBytes)
{
    // Covers each step of the ordering: 9 comes before the 5s, "ab" before "b", and "b" before the
    // longer "bb" that begins with it. The two "ab" notes tie completely.
    std::vector<NoteRec> notes = {note(5, "bb"), note(9, "zz"), note(5, "ab"), note(5, "b"), note(5, "ab")};
    // Tells the tied notes apart. The one that came first must stay first, and the apostrophe
    // added below marks the second in the result.
    notes[4].txid = "second ab";
    sort_notes_for_spend(notes);
    std::vector<std::string> got;
    for (const auto& n : notes) got.push_back(n.nullifier + (n.txid.empty() ? "" : "'"));
    EXPECT_EQ(got, (std::vector<std::string>{"zz", "ab", "ab'", "b", "bb"}));
}

// One planning call and what it must give. When error is set, the expected plan fields are
// placeholders that are not read.
struct PlanCase {
    const char* name;
    std::vector<NoteRec> notes;
    std::vector<SpendableUtxo> utxos;
    bool sapling_recipient;
    std::uint64_t amount;
    // expected plan: nullifiers, utxo count, change, fee; or the error
    std::vector<std::string> nullifiers;
    // Only the number of UTXOs is compared, while notes are compared by nullifier and in order.
    std::size_t inputs;
    std::uint64_t change;
    std::uint64_t fee;
    std::optional<WalletError> error;
};

TEST(PlanSaplingSend, FeeChangeAndDust)
{
    // Change below 54 is dust and is added to the fee: A + 10,053 leaves 53, so the fee becomes
    // 10,053, while A + 10,054 leaves 54 and keeps it as change. A change output costs nothing
    // extra here, because the Sapling outputs are padded to two anyway. In the case where the
    // notes run out, the 90,000 UTXO is taken before the 20,000 one: 30,000 + 90,000 - 100,000 -
    // 15,000 = 5,000.
    const PlanCase cases[] = {
        {"one note of A + 10,000: no change", {note(A + 10'000, "n")}, {}, true, A, {"n"}, 0, 0, 10'000, {}},
        {"one note of A + 10,030: the remainder goes to the fee", {note(A + 10'030, "n")}, {}, true, A, {"n"}, 0, 0,
         10'030, {}},
        {"one note of A + 10,053: dust 53 to the fee", {note(A + 10'053, "n")}, {}, true, A, {"n"}, 0, 0, 10'053, {}},
        {"one note of A + 10,054: change 54", {note(A + 10'054, "n")}, {}, true, A, {"n"}, 0, 54, 10'000, {}},
        {"to a t-address, one note: 15,000 without change", {note(A + 15'000, "n")}, {}, false, A, {"n"}, 0, 0,
         15'000, {}},
        {"to a t-address, one note: 15,000 with change", {note(A + 90'000, "n")}, {}, false, A, {"n"}, 0, 75'000,
         15'000, {}},
        {"amount 54 is enough", {note(10'054 + 54, "n")}, {}, true, 54, {"n"}, 0, 54, 10'000, {}},
        {"amount 53 is dust", {note(A, "n")}, {}, true, 53, {}, 0, 0, 0, WalletError::amount_below_dust(53, 54)},
        {"notes before UTXOs", {note(60'000, "small"), note(70'000, "big")}, {utxo(900'000, 0)}, true, A,
         {"big", "small"}, 0, 20'000, 10'000, {}},
        {"UTXOs after the notes run out", {note(30'000, "n")}, {utxo(20'000, 1), utxo(90'000, 2)}, true, A, {"n"},
         1, 5'000, 15'000, {}},
        {"equal notes: smaller nullifier first", {note(A, "b2"), note(A, "a1"), note(A, "c3")}, {}, true, A,
         {"a1", "b2"}, 0, A - 10'000, 10'000, {}},
        {"from UTXOs only to Sapling", {}, {utxo(A + 15'000, 0)}, true, A, {}, 1, 0, 15'000, {}},
        {"not enough", {note(A, "n")}, {}, true, A, {}, 0, 0, 0, WalletError::insufficient_funds(A + 10'000, A)},
        {"nothing to spend", {}, {}, false, A, {}, 0, 0, 0, WalletError::insufficient_funds(A + 15'000, 0)},
    };
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Recipient r = c.sapling_recipient ? to_sapling() : to_transparent();
        auto plan = plan_sapling_send(context(), c.utxos, c.notes, r, c.amount);
        if (c.error) {
            ASSERT_FALSE(plan);
            EXPECT_EQ(plan.error(), *c.error) << plan.error().display();
            // A refused case has no plan, so the checks below must not run for it.
            continue;
        }
        ASSERT_TRUE(plan) << plan.error().display();
        EXPECT_EQ(planned_nullifiers(*plan), c.nullifiers);
        EXPECT_EQ(plan->inputs.size(), c.inputs);
        EXPECT_EQ(plan->recipient, r);
        EXPECT_EQ(plan->amount, c.amount);
        EXPECT_EQ(plan->change, c.change);
        EXPECT_EQ(plan->fee, c.fee);
        EXPECT_TRUE(plan->extra_outputs.empty());
        std::uint64_t in = 0;
        for (const auto& u : plan->inputs) in += u.value;
        for (const auto& n : plan->notes) in += n.value;
        // Nothing may be lost or created: what goes in equals amount, change and fee. This holds
        // for the dust cases only because the dust was added to the fee.
        EXPECT_EQ(in, plan->amount + plan->change + plan->fee);
    }
}

TEST(PlanSaplingSend, NoRecipientAndFeeCap)
{
    // The funds would be enough for nothing but the amount, yet the missing recipient is what gets
    // reported.
    auto none = plan_sapling_send(context(), {}, std::vector{note(A, "n")}, std::nullopt, A);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), WalletError::internal("a send needs a recipient"));

    // 151 notes: only the 150 largest are considered.
    std::vector<NoteRec> many;
    // Counting from 1000 gives all the names the same length, so their byte order is also their
    // number order.
    for (int i = 0; i < 151; ++i) many.push_back(note(1'000, "n" + std::to_string(1000 + i)));
    auto short_of = plan_sapling_send(context(), {}, many, to_sapling(), 10'000'000);
    ASSERT_FALSE(short_of);
    // 150 notes make 150 actions, so the fee is 750,000, and they hold 150,000 together. Had the
    // last note been counted, the figures would be 755,000 and 151,000.
    EXPECT_EQ(short_of.error(), WalletError::insufficient_funds(10'000'000 + 750'000, 150'000));

    const PlannedOutput out{to_sapling(), A};
    // The cap is inclusive: one above it fails and the cap itself passes below. Nothing funds the
    // output in either call, so a plan can pass here without being balanced; the build tests that
    // separately.
    auto capped = finish_sapling_plan({}, {}, std::span(&out, 1), 0, FEE_CAP + 1);
    ASSERT_FALSE(capped);
    EXPECT_EQ(capped.error(), WalletError::fee_cap_exceeded(FEE_CAP + 1, FEE_CAP));
    EXPECT_TRUE(finish_sapling_plan({}, {}, std::span(&out, 1), 0, FEE_CAP));
}

TEST(PlannedOutputs, RecipientThenExtras)
{
    SaplingPlan plan;
    // Without a recipient and extras there is nothing to pay, so the list is empty instead of
    // holding a default entry.
    EXPECT_TRUE(planned_outputs(plan).empty());
    plan.recipient = to_sapling();
    plan.amount = 7;
    plan.extra_outputs = {{to_transparent(), 9}};
    const auto outs = planned_outputs(plan);
    ASSERT_EQ(outs.size(), 2u);
    // The order is part of the result: the recipient comes first, the extra outputs after it.
    EXPECT_EQ(outs[0], (PlannedOutput{to_sapling(), 7}));
    EXPECT_EQ(outs[1], (PlannedOutput{to_transparent(), 9}));
    // The largest amount is itself allowed and is returned unchanged; the first value above it is
    // an error.
    EXPECT_EQ(check_note_value(chain::MAX_MONEY), chain::MAX_MONEY);
    EXPECT_EQ(check_note_value(chain::MAX_MONEY + 1).error(), WalletError::internal("amount out of range"));
}

}  // namespace
