// Building and proving planned Sapling transactions: shielding, spending
// notes of both scopes with a memo and change, the check of the built bytes
// against the plan, and the refusals before any proof is made.

#include "wallet/src/shield/sapling_build.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "chain_protocol/src/memo/memo.hpp"
#include "chain_protocol/src/value/txid.hpp"
#include "protocol/src/sapling/note_encryption.hpp"
#include "protocol/src/transaction/transaction.hpp"
#include "wallet/src/sapling/scan_state.hpp"
#include "wallet/tests/support/send_fixtures.hpp"

using namespace wallet;
using chain::Network;
namespace ps = protocol::sapling;
namespace ptx = protocol::tx;

namespace {

// One above the height 200 at which the tests place their note tip. The built transaction has to
// expire at TARGET + 40, which is 241.
constexpr std::uint32_t TARGET = 201;

// The fixed seed gives the same account on each call. The shared shield and its later checks
// depend on that, because its output can only be found with the keys it was built for.
const SaplingAccountKeys& own_keys()
{
    static const SaplingAccountKeys keys = [] {
        std::array<std::uint8_t, 64> seed{};
        seed.fill(0x22);
        return sapling_account_key(Network::Regtest, seed);
    }();
    return keys;
}

// Makes a new secret on each call, so the lookup can hand one over by value while utxo_address
// derives its address from the same bytes.
platform::SecretBytes utxo_key()
{
    platform::SecretBytes s(32);
    s.data()[31] = 0x42;
    return s;
}

std::string utxo_address()
{
    return *secret_key_address(Network::Regtest, utxo_key().span());
}

// Knows exactly one address. Any other gives nullopt, which the build has to turn into a "no key
// for" refusal instead of signing.
KeyLookup lookup()
{
    return [](std::string_view address) -> std::optional<platform::SecretBytes> {
        if (address == utxo_address()) return utxo_key();
        return std::nullopt;
    };
}

// The root of the note commitment tree stored in the scan point. The witnesses of the tip's notes
// lead to this root, so notes and anchor must come from the same tip.
std::array<std::uint8_t, 32> anchor_of(const ScanPoint& tip)
{
    return tree_from_hex(tip.tree)->root();
}

ptx::Transaction read(const std::vector<std::uint8_t>& bytes)
{
    auto r = ptx::read_transaction(bytes, chain::ConsensusBranch::Nu6);
    EXPECT_TRUE(r) << r.error().message;
    return r->tx;
}

// Tries to decrypt each Sapling output with one key and keeps those that open. The size of the
// result therefore tells how many outputs that key can read. The transaction must have a Sapling
// part, since it is dereferenced without a test.
std::vector<ps::DecryptedNote> found_by(const ps::IncomingViewingKey& ivk, const ptx::Transaction& t)
{
    const ps::PreparedIncomingViewingKey prepared(ivk);
    std::vector<ps::DecryptedNote> out;
    for (const auto& o : t.sapling->outputs)
        if (auto d = ps::try_note_decryption(prepared, ps::output_view(o))) out.push_back(std::move(*d));
    return out;
}

// Balances as 1,000,000 = 985,000 + 15,000. No recipient is set, so the amount goes to the
// account's own change address. The fee is three actions of 5,000: one transparent input and two
// Sapling outputs after padding.
SaplingPlan shield_plan()
{
    SaplingPlan plan;
    plan.inputs = {SpendableUtxo{std::string(64, 'b'), utxo_address(), 1'000'000, 3, 10}};
    plan.amount = 985'000;
    plan.fee = 15'000;
    return plan;
}

// One shield is built once: the check's refusals reuse its bytes.
const BuiltSaplingTx& built_shield()
{
    static const BuiltSaplingTx built = [] {
        // No note is spent, so no witness has to match the anchor and the root of an empty tree
        // will do.
        const auto empty_root = ps::sapling_hashing().empty_root(ps::SAPLING_TREE_DEPTH);
        auto b = build_sapling_tx(Network::Regtest, TARGET, shield_plan(), {}, empty_root, own_keys(), lookup(),
                                  wallet_tests::test_proving_params());
        EXPECT_TRUE(b) << b.error().display();
        return std::move(*b);
    }();
    return built;
}

TEST(BuildSaplingTx, ShieldPaysTheChangeAddress)
{
    const auto& built = built_shield();
    EXPECT_EQ(built.expiry_height, TARGET + 40);
    const auto t = read(built.bytes);
    // The txid is computed again from the parsed bytes, so the one the builder reports can't drift
    // from what would be broadcast.
    EXPECT_EQ(chain::txid_hex(ptx::read_transaction(built.bytes, chain::ConsensusBranch::Nu6)->txid), built.txid);
    EXPECT_EQ(t.version, 5u);
    EXPECT_EQ(t.expiry_height, TARGET + 40);
    ASSERT_EQ(t.inputs.size(), 1u);
    EXPECT_EQ(t.inputs[0].prevout.index, 3u);
    // The input is used up without transparent change: what isn't shielded is the fee.
    EXPECT_TRUE(t.outputs.empty());
    ASSERT_TRUE(t.sapling);
    EXPECT_TRUE(t.sapling->spends.empty());
    EXPECT_EQ(t.sapling->outputs.size(), 2u);  // padded
    // Sapling spends minus Sapling outputs: 0 - 985,000. The negative sign means value enters the
    // pool, and the remaining 15,000 of the transparent input is the fee.
    EXPECT_EQ(t.sapling->value_balance, -985'000);

    const auto mine = found_by(viewing_key_for_scope(own_keys(), Scope::Internal).ivk(), t);
    // There are two outputs but only one opens, because the padding output is not addressed to
    // this account.
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine[0].note.value(), 985'000u);
    EXPECT_EQ(mine[0].note.recipient(), sapling_change_address(own_keys()));
    EXPECT_EQ(mine[0].memo, chain::empty_memo());
    // The external viewing key must see nothing: the shielded amount belongs to the internal scope
    // alone.
    EXPECT_TRUE(found_by(own_keys().viewing_key.ivk(), t).empty());
}

TEST(BuildSaplingTx, SpendsNotesOfBothScopesWithMemoAndChange)
{
    const wallet_tests::NoteSpec specs[] = {{60'000, false, 5}, {50'000, true, 6}, {7'000, false, 7}};
    const ScanPoint tip = wallet_tests::tip_with_notes(own_keys(), 200, specs);
    const auto to = wallet_tests::stranger_sapling_address(Network::Regtest);
    const auto recipient = *parse_recipient(Network::Regtest, to, "for the tea");
    // The send needs 80,000 plus a fee of 10,000. Taking the largest notes first, 60,000 is short
    // and 60,000 + 50,000 = 110,000 is enough, so the 7,000 note stays unspent and 20,000 is left
    // as change. Two spends beside two outputs count as two actions, hence the fee of 10,000.
    auto plan = plan_sapling_send(FeeContext{Network::Regtest, TARGET, &own_keys()}, {}, tip.notes, recipient, 80'000);
    ASSERT_TRUE(plan) << plan.error().display();
    ASSERT_EQ(plan->notes.size(), 2u);
    EXPECT_EQ(plan->change, 20'000u);
    EXPECT_EQ(plan->fee, 10'000u);

    auto built = build_sapling_tx(Network::Regtest, TARGET, *plan, tip.notes, anchor_of(tip), own_keys(), lookup(),
                                  wallet_tests::test_proving_params());
    ASSERT_TRUE(built) << built.error().display();
    const auto t = read(built->bytes);
    EXPECT_TRUE(t.inputs.empty() && t.outputs.empty());
    ASSERT_EQ(t.sapling->spends.size(), 2u);
    // A set, because the order of the spends in the transaction need not be the order of the plan.
    std::set<std::string> nullifiers;
    for (const auto& s : t.sapling->spends) {
        nullifiers.insert(chain::to_hex(s.nullifier));
        // Both spends must prove membership in the same tree, also when their notes belong to
        // different scopes.
        EXPECT_EQ(s.anchor, anchor_of(tip));
    }
    EXPECT_EQ(nullifiers, (std::set<std::string>{tip.notes[0].nullifier, tip.notes[1].nullifier}));
    // With no transparent part the value balance is the whole fee: 110,000 spent - 100,000 in
    // outputs.
    EXPECT_EQ(t.sapling->value_balance, 10'000);

    // The recipient's key opens the payment and its memo but not the change. The account's
    // internal key below opens the change but not the payment.
    const auto theirs = found_by(wallet_tests::stranger_keys().viewing_key.ivk(), t);
    ASSERT_EQ(theirs.size(), 1u);
    EXPECT_EQ(theirs[0].note.value(), 80'000u);
    EXPECT_EQ(chain::decode_memo(theirs[0].memo),
              (chain::DecodedMemo{chain::DecodedMemo::Text{"for the tea"}}));
    const auto change = found_by(viewing_key_for_scope(own_keys(), Scope::Internal).ivk(), t);
    ASSERT_EQ(change.size(), 1u);
    EXPECT_EQ(change[0].note.value(), 20'000u);
}

TEST(CheckBuiltSaplingTx, RefusesBytesThatPaySomethingElse)
{
    const auto& bytes = built_shield().bytes;
    // The unchanged plan must pass first. Otherwise the refusals below could come from something
    // other than the one field each case alters.
    ASSERT_TRUE(check_built_sapling_tx(Network::Regtest, bytes, shield_plan(), own_keys()));

    // Starts from a new shield_plan each time, so changes don't add up from case to case.
    auto with = [](auto change) {
        SaplingPlan p = shield_plan();
        change(p);
        return p;
    };
    const std::string t_to = wallet_tests::stranger_t_address(Network::Regtest);
    // The bytes stay the same and only the plan moves away from them. Each text names the part
    // that differs: in the fee case the outputs and the input count still match, and the fee
    // worked out from the build is 1,000,000 - 985,000 = 15,000 against the planned 16,000.
    const struct {
        const char* name;
        SaplingPlan plan;
        std::string text;
    } cases[] = {
        {"another amount", with([](SaplingPlan& p) { p.amount -= 1; }), "shielded outputs differ from the plan"},
        {"change besides", with([](SaplingPlan& p) { p.change = 54; }), "shielded outputs differ from the plan"},
        {"to another Sapling address",
         with([](SaplingPlan& p) {
             // The shield plan has no recipient. Naming one means the 985,000 should have gone to
             // that address, while the bytes pay the account's own change address.
             p.recipient = *parse_recipient(Network::Regtest,
                                            wallet_tests::stranger_sapling_address(Network::Regtest), std::nullopt);
         }),
         "shielded outputs differ from the plan"},
        {"a transparent payment besides",
         with([&](SaplingPlan& p) { p.extra_outputs = {{*parse_recipient(Network::Regtest, t_to, {}), 1}}; }),
         "transparent outputs differ from the plan"},
        {"another input count", with([](SaplingPlan& p) { p.inputs.push_back(p.inputs[0]); }),
         "transparent input count mismatch"},
        {"another fee", with([](SaplingPlan& p) { p.fee = 16'000; }), "fee after build is 15000, plan says 16000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto checked = check_built_sapling_tx(Network::Regtest, bytes, c.plan, own_keys());
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error(), WalletError::internal(c.text));
    }

    // The plan is right, but the keys are another account's. The output is then not one those keys
    // would have made, so the check depends on the keys as well as on the amounts.
    auto other_keys = check_built_sapling_tx(Network::Regtest, bytes, shield_plan(), wallet_tests::stranger_keys());
    ASSERT_FALSE(other_keys);
    EXPECT_EQ(other_keys.error().text(), "shielded outputs differ from the plan");

    // Dropping the last byte leaves a truncated transaction. Only the prefix of the error is
    // compared, since the rest is the parser's own wording.
    std::vector<std::uint8_t> cut(bytes.begin(), bytes.end() - 1);
    auto reparse = check_built_sapling_tx(Network::Regtest, cut, shield_plan(), own_keys());
    ASSERT_FALSE(reparse);
    EXPECT_TRUE(reparse.error().text().starts_with("reparse: ")) << reparse.error().text();
}

TEST(BuildSaplingTx, RefusesBeforeProving)
{
    const wallet_tests::NoteSpec specs[] = {{60'000, false, 5}};
    const ScanPoint tip = wallet_tests::tip_with_notes(own_keys(), 200, specs);
    const auto recipient =
        *parse_recipient(Network::Regtest, wallet_tests::stranger_t_address(Network::Regtest), std::nullopt);
    // A plan that would pass: 60,000 = 30,000 + 15,000 + 15,000. One transparent output is one
    // action and the Sapling part counts two, which makes the fee 15,000. Each case below spoils
    // one thing about it.
    SaplingPlan good;
    good.notes = {PlannedNote{tip.notes[0].nullifier, 60'000}};
    good.recipient = recipient;
    good.amount = 30'000;
    good.change = 15'000;
    good.fee = 15'000;

    // The same note, marked as spent by another transaction, as can happen when a scan runs
    // between planning and building.
    auto spent_notes = tip.notes;
    spent_notes[0].spent_in = std::string(64, 'd');
    auto other_anchor = anchor_of(tip);
    // Flipping one bit is enough: the root computed from the note's witness no longer equals the
    // anchor.
    other_anchor[0] ^= 1;

    auto with = [&](auto change) {
        SaplingPlan p = good;
        change(p);
        return p;
    };
    // Notes and anchor are given per case because a refusal can also come from wallet state that
    // changed after planning. Cases aimed at a later check keep the sum right: for the fee rule,
    // 30,000 + 10,000 + 20,000 is still 60,000. The "fee cap" case doesn't add up, so it ends in
    // the balance error, and the cap gets its own balanced plan at the end.
    const struct {
        const char* name;
        SaplingPlan plan;
        std::vector<NoteRec> notes;
        std::array<std::uint8_t, 32> anchor;
        WalletError error;
    } cases[] = {
        {"unbalanced", with([](SaplingPlan& p) { p.change += 1; }), tip.notes, anchor_of(tip),
         WalletError::internal("shielded plan does not balance")},
        {"fee cap", with([](SaplingPlan& p) { p.fee = 1'000'001, p.amount = 1, p.change = 0; }), tip.notes,
         anchor_of(tip), WalletError::internal("shielded plan does not balance")},
        {"note spent since", good, spent_notes, anchor_of(tip),
         WalletError::internal("a shielded note is no longer spendable")},
        {"note gone", good, {}, anchor_of(tip), WalletError::internal("a shielded note is no longer spendable")},
        {"anchor moved", good, tip.notes, other_anchor, WalletError::internal("note witness does not match the anchor")},
        {"fee rule drift", with([](SaplingPlan& p) { p.fee = 20'000, p.change = 10'000; }), tip.notes, anchor_of(tip),
         WalletError::internal("fee 20000 differs from ZIP-317 fee 15000")},
        {"input without key",
         with([](SaplingPlan& p) {
             // The extra 5 goes in and out again as change, so the plan balances. One transparent
             // input beside one output adds no action, so the fee stays 15,000 and only the
             // missing key is left to refuse.
             p.inputs = {SpendableUtxo{std::string(64, 'b'), "tmNobody", 5, 0, 1}};
             p.change += 5;
         }),
         tip.notes, anchor_of(tip), WalletError::internal("no key for tmNobody")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto built = build_sapling_tx(Network::Regtest, TARGET, c.plan, c.notes, c.anchor, own_keys(), lookup(),
                                      wallet_tests::test_proving_params());
        ASSERT_FALSE(built);
        EXPECT_EQ(built.error(), c.error) << built.error().display();
    }

    SaplingPlan capped = good;
    capped.amount = 54;
    capped.change = 0;
    capped.fee = 60'000 - 54;
    capped.notes[0].value = 60'000;
    capped.fee = 1'000'001;
    // Now 1,000,055 = 54 + 1,000,001, so the balance holds and the fee cap is the refusal that
    // comes back.
    capped.notes[0].value = 1'000'055;
    auto cap = build_sapling_tx(Network::Regtest, TARGET, capped, tip.notes, anchor_of(tip), own_keys(), lookup(),
                                wallet_tests::test_proving_params());
    ASSERT_FALSE(cap);
    EXPECT_EQ(cap.error(), WalletError::fee_cap_exceeded(1'000'001, FEE_CAP));
}

}  // namespace
