// Previews of sends, sweeps and shields, and their confirmation: what a
// preview shows and keeps, the refusals of both steps, and what a
// confirmation records and saves.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "chain_protocol/src/value/txid.hpp"
#include "protocol/src/transaction/transaction.hpp"
#include "wallet/src/keys/transparent.hpp"
#include "wallet/src/wallet/confirm.hpp"
#include "wallet/src/wallet/preview.hpp"
#include "wallet/src/wallet/readiness.hpp"
#include "wallet/tests/support/send_wallet.hpp"

using namespace wallet;
using chain::Network;
namespace ptx = protocol::tx;

namespace {

// Drives the wallet's two-step spending: a preview call plans a transaction and keeps it in
// wallet().previews under a random-looking id, and confirm_preview later signs that plan. The
// tests put outputs and notes straight into the wallet with add_utxo and catch_up, so no node is
// contacted for coins. Previews neither reserve inputs nor issue change addresses; a confirmation
// does both, which is why a second preview can become stale. Expected amounts are written out so
// that a changed fee or dust rule shows up as a wrong number.
class Send : public wallet_tests::SendWalletTest {
protected:
    // Derives the internal-chain key for an index directly from the seed, so that the change
    // address of a preview is checked against a second derivation and not against the wallet's own
    // bookkeeping.
    std::string change_key_address(std::uint32_t index)
    {
        auto seed = wallet_seed(wallet());
        auto key = transparent_key(Network::Regtest, seed->span(), INTERNAL_CHAIN, static_cast<std::int32_t>(index));
        return *secret_key_address(Network::Regtest, key->span());
    }
    // Sapling change goes to an address taken from the wallet's keys alone. It needs no index,
    // unlike transparent change.
    std::string sapling_change() { return sapling_address_text(Network::Regtest, sapling_change_address(wallet().keys)); }
    std::string t_to() { return wallet_tests::stranger_t_address(Network::Regtest); }
    std::string z_to() { return wallet_tests::stranger_sapling_address(Network::Regtest); }

    // Passes the clock in as a value, so that tests can place a confirmation at an exact age of
    // the preview. The parameters come from the test loader.
    ConfirmContext at(std::uint64_t now)
    {
        ConfirmContext c;
        c.now = now;
        c.load_params = wallet_tests::load_test_params;
        return c;
    }
    // Reads the clock anew at each call. Tests that compare a recorded time use at() with a saved
    // value instead, since two calls may fall in different seconds.
    ConfirmContext now_context() { return at(platform::unix_seconds_now()); }
};

bool is_preview_id(const std::string& id)
{
    // Expects 32 lower-case hex digits; upper case fails. The cast matters because std::isdigit is
    // undefined for negative char values.
    return id.size() == 32 &&
           std::ranges::all_of(id, [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f'); });
}

TEST_F(Send, TransparentPreviewsShowTheirPlans)
{
    // The two outputs hold 200,000 and 11,054. The first alone covers the send below, while the
    // sweep has to take both.
    add_utxo(200'000, 0);
    add_utxo(10'054 + 1000, 1, own_address());
    // Remembered before any preview, because the change address must come from this index and the
    // index must still be the same afterwards.
    const auto next_internal = wallet().data.next_internal;

    // Blanks and the line break around the recipient are dropped, as the check of the to field
    // shows. The sum is 150,000 sent + 10,000 fee + 40,000 change = 200,000, the whole of the one
    // input.
    auto send = preview_send(wallet(), "  " + t_to() + "\n", 150'000, std::nullopt);
    ASSERT_TRUE(send) << send.error().display();
    EXPECT_TRUE(is_preview_id(send->id)) << send->id;
    EXPECT_EQ(send->to, t_to());
    EXPECT_EQ(send->kind, "transparent");
    EXPECT_EQ(send->change_address, change_key_address(next_internal));
    EXPECT_EQ(send->memo, std::nullopt);
    EXPECT_EQ(send->amount, 150'000u);
    EXPECT_EQ(send->fee, 10'000u);
    EXPECT_EQ(send->change, 40'000u);
    EXPECT_EQ(send->total, 200'000u);
    EXPECT_EQ(send->dust, 0u);
    EXPECT_EQ(send->inputs, 1u);
    EXPECT_EQ(send->notes, 0u);
    // The expiry is 40 blocks after the target height, and the target is the block after the tip:
    // HEIGHT + 1 + 40.
    EXPECT_EQ(send->expiry_height, HEIGHT + 41);
    EXPECT_FALSE(send->sweep);
    EXPECT_EQ(wallet().data.next_internal, next_internal);  // derived, not issued
    ASSERT_TRUE(wallet().previews.contains(send->id));
    EXPECT_EQ(wallet().previews.at(send->id).target_height, HEIGHT + 1);
    // The kept preview has to equal the returned one in full, since confirm_preview compares the
    // caller's copy with it.
    EXPECT_EQ(wallet().previews.at(send->id).preview, *send);

    // Sends 189,947 of 200,000, which leaves 10,053. After the fee of 10,000 the remaining 53 is
    // one below the smallest output of 54, so it is added to the fee, reported as dust, and no
    // change address is given.
    auto no_change = preview_send_without_memo(wallet(), t_to(), 200'000 - 10'053);
    ASSERT_TRUE(no_change) << no_change.error().display();
    EXPECT_EQ(no_change->change, 0u);
    EXPECT_EQ(no_change->dust, 53u);
    EXPECT_EQ(no_change->fee, 10'053u);
    EXPECT_EQ(no_change->change_address, std::nullopt);
    EXPECT_NE(no_change->id, send->id);

    // A sweep takes every output and subtracts the fee from the amount: 211,054 - 10,000 =
    // 201,054. The earlier previews planned the same outputs without holding them.
    auto sweep = preview_sweep(wallet(), t_to());
    ASSERT_TRUE(sweep) << sweep.error().display();
    EXPECT_TRUE(sweep->sweep);
    EXPECT_EQ(sweep->inputs, 2u);
    EXPECT_EQ(sweep->amount, 200'000u + 11'054 - 10'000);

    // A third output, with another transaction id and height, also pays own_address(). The sweep
    // limited to that address then finds all three, and the blanks around the address do not
    // prevent the match.
    add_utxo(30'000, 2, own_address(), false, HEIGHT - 5, 'c');
    auto sweep_from = preview_sweep_from(wallet(), "\t" + own_address() + " ", t_to());
    ASSERT_TRUE(sweep_from) << sweep_from.error().display();
    EXPECT_EQ(sweep_from->inputs, 3u);

    // Previews pile up side by side; making a new one does not replace those before it.
    EXPECT_EQ(wallet().previews.size(), 4u);
}

TEST_F(Send, SaplingPreviewsShowTheirPlans)
{
    // Two notes and one transparent output are present together, so the checks of inputs and notes
    // below show which pool each kind of preview draws from.
    const wallet_tests::NoteSpec notes[] = {{70'000}, {40'000, true}};
    catch_up(HEIGHT, notes);
    add_utxo(500'000, 0);

    // The kind follows the source of the money and not the recipient: this pays a Sapling address
    // but spends a transparent output. Change is 500,000 - 100,000 - 15,000 = 385,000 and goes to
    // the wallet's own Sapling change address.
    auto to_z = preview_send(wallet(), z_to(), 100'000, "hello");
    ASSERT_TRUE(to_z) << to_z.error().display();
    EXPECT_EQ(to_z->kind, "transparent");
    EXPECT_EQ(to_z->memo, "hello");
    EXPECT_EQ(to_z->inputs, 1u);
    EXPECT_EQ(to_z->notes, 0u);
    EXPECT_EQ(to_z->fee, 15'000u);
    EXPECT_EQ(to_z->change, 385'000u);
    EXPECT_EQ(to_z->change_address, sapling_change());
    EXPECT_EQ(to_z->total, 500'000u);

    // The 70,000 note alone covers 50,000 + 15,000 and leaves 5,000 change, so the 40,000 note
    // stays out of the plan.
    auto shielded = preview_send_from_shielded(wallet(), t_to(), 50'000, std::nullopt);
    ASSERT_TRUE(shielded) << shielded.error().display();
    EXPECT_EQ(shielded->kind, "shielded");
    EXPECT_EQ(shielded->notes, 1u);
    EXPECT_EQ(shielded->inputs, 0u);
    EXPECT_EQ(shielded->fee, 15'000u);
    EXPECT_EQ(shielded->change, 5'000u);
    EXPECT_EQ(shielded->total, 70'000u);
    EXPECT_EQ(shielded->memo, std::nullopt);

    // Shielding pays the wallet's own Sapling change address and leaves no change: 500,000 -
    // 15,000 = 485,000. Only the transparent output is used, although notes are there too.
    auto shield = preview_shield_all(wallet());
    ASSERT_TRUE(shield) << shield.error().display();
    EXPECT_EQ(shield->kind, "shield");
    EXPECT_EQ(shield->to, sapling_change());
    EXPECT_TRUE(shield->sweep);
    EXPECT_EQ(shield->fee, 15'000u);
    EXPECT_EQ(shield->amount, 485'000u);
    EXPECT_EQ(shield->change, 0u);
    EXPECT_EQ(shield->change_address, std::nullopt);
}

TEST_F(Send, PreviewRefusals)
{
    // One output of 100,000 stays in place for the whole test, so the shortfalls further down can
    // be worked out from it.
    add_utxo(100'000, 0);
    // The recipient check comes before the readiness check.
    wallet().node.reset();
    // With no node state, any preview that got as far as the readiness check would report
    // NotSynced. An address error here therefore proves the order of the checks.
    auto memo_to_t = preview_send(wallet(), t_to(), 10'000, "hi");
    ASSERT_FALSE(memo_to_t);
    EXPECT_EQ(memo_to_t.error(), WalletError::invalid_address("a memo needs a shielded (Sapling) recipient"));
    // 513 bytes is one over the limit. The recipient is a valid Sapling address, so the length is
    // the only thing to refuse.
    auto long_memo = preview_send(wallet(), z_to(), 10'000, std::string(513, 'x'));
    ASSERT_FALSE(long_memo);
    EXPECT_EQ(long_memo.error(), WalletError::invalid_amount("memo is longer than 512 bytes"));
    // Recipient and amount are fine this time, so the missing node state is what stops the
    // preview.
    auto not_synced = preview_send(wallet(), t_to(), 10'000, std::nullopt);
    ASSERT_FALSE(not_synced);
    EXPECT_EQ(not_synced.error().kind(), WalletErrorKind::NotSynced);
    EXPECT_EQ(not_synced.error().text(), "the wallet has not reached the node yet");
    catch_up(HEIGHT);
    // One block behind on the transparent side is enough to be refused. The catch_up call after it
    // restores readiness for the remaining cases.
    wallet().data.transparent.height = HEIGHT - 1;
    EXPECT_EQ(preview_shield_all(wallet()).error().kind(), WalletErrorKind::NotSynced);
    catch_up(HEIGHT);

    // The blanks are kept on purpose: the error quotes the address as the caller typed it, not the
    // trimmed form.
    const std::string foreign = " " + t_to() + " ";
    EXPECT_EQ(preview_sweep_from(wallet(), foreign, t_to()).error(),
              WalletError::invalid_address(foreign + " is not an address of this wallet"));
    EXPECT_EQ(preview_shield_from(wallet(), foreign).error(),
              WalletError::invalid_address(foreign + " is not an address of this wallet"));
    // The smallest amount is 54. 53 is refused, and the next line shows that 54 passes, which pins
    // the limit from both sides.
    EXPECT_EQ(preview_send(wallet(), t_to(), 53, std::nullopt).error(), WalletError::amount_below_dust(53, 54));
    EXPECT_TRUE(preview_send(wallet(), t_to(), 54, std::nullopt));
    // The first number is what the send needs, 100,000 + 10,000 fee, and the second what the
    // wallet can spend. In the shielded case below it is 1,000 + 10,000 against no notes.
    EXPECT_EQ(preview_send(wallet(), t_to(), 100'000, std::nullopt).error(),
              WalletError::insufficient_funds(110'000, 100'000));
    EXPECT_EQ(preview_send_from_shielded(wallet(), z_to(), 1000, std::nullopt).error(),
              WalletError::insufficient_funds(11'000, 0));
    // A sweep accepts transparent recipients only; moving everything into the shielded pool goes
    // through the shield previews.
    EXPECT_EQ(preview_sweep(wallet(), z_to()).error().kind(), WalletErrorKind::ShieldedNotSupported);
    // The added letter gives a text that no output pays. preview_shield then finds nothing to
    // shield and reports missing funds, where preview_shield_from above reports a foreign address.
    // The remainder keeps the index valid in a wallet with a single address.
    EXPECT_EQ(preview_shield(wallet(), own_address(1 % wallet().addresses.size()) + "x").error(),
              WalletError::insufficient_funds(1, 0));
    EXPECT_EQ(wallet().previews.size(), 1u);  // only the preview that succeeded
}

TEST_F(Send, ShieldableOutputs)
{
    // Coinbase with 99 confirmations is not shieldable, with 100 it is,
    // whatever the unshielded-coinbase option says.
    add_utxo(1'000'000, 0, std::nullopt, true, HEIGHT - 98);
    // Confirmations count the output's own block: HEIGHT - (HEIGHT - 98) + 1 = 99, one too few.
    // With nothing to shield, the error asks for 1 and offers 0.
    EXPECT_EQ(preview_shield_all(wallet()).error(), WalletError::insufficient_funds(1, 0));
    wallet().data.transparent.utxos.clear();
    // One block deeper gives exactly 100 confirmations, the first count that is accepted.
    add_utxo(1'000'000, 0, std::nullopt, true, HEIGHT - 99);
    auto mature = preview_shield_all(wallet());
    ASSERT_TRUE(mature) << mature.error().display();
    EXPECT_EQ(mature->inputs, 1u);
    EXPECT_EQ(mature->fee, 15'000u);

    // Too little for fee and the smallest output.
    wallet().data.transparent.utxos.clear();
    // The fee for one input is 15,000 and the smallest output 54, so 15,054 is needed and this
    // output is one short.
    add_utxo(15'053, 0);
    EXPECT_EQ(preview_shield_all(wallet()).error(), WalletError::insufficient_funds(15'054, 15'053));

    // 151 outputs: the 150 largest, ties by outpoint key.
    wallet().data.transparent.utxos.clear();
    // Output 7 is the only small one. With 151 candidates for 150 places it is the one to be left
    // out, while the 150 equal ones have to be ordered by their keys.
    for (std::uint32_t i = 0; i < 151; ++i) add_utxo(i == 7 ? 5'000 : 10'000, i);
    auto many = preview_shield(wallet(), own_address());
    ASSERT_TRUE(many) << many.error().display();
    EXPECT_EQ(many->inputs, 150u);
    EXPECT_EQ(many->total, 149u * 10'000 + 10'000);
    // std::get throws if the plan is of another type, so this also checks that shielding is
    // planned as a Sapling transaction.
    const auto& plan = std::get<SaplingPlan>(wallet().previews.at(many->id).plan);
    EXPECT_TRUE(std::ranges::none_of(plan.inputs, [](const SpendableUtxo& u) { return u.value == 5'000; }));
    // The keys are compared as text, so the order of output numbers is 0, 1, 10, 100 and not 0, 1,
    // 2. A fixed order makes the plan the same each time.
    EXPECT_EQ(plan.inputs.front().vout, 0u);
    EXPECT_EQ(plan.inputs[1].vout, 1u);
    EXPECT_EQ(plan.inputs[2].vout, 10u);  // "…:10" sorts before "…:100" and "…:2"
    // The fee grows with the inputs, 5,000 × (150 + 2) = 760,000. The same formula gives the
    // 15,000 seen for a single input.
    EXPECT_EQ(many->fee, 5000u * (150 + 2));
}

// Follows one send to its end: the signed bytes, the pending record in memory, the saved copy, and
// what is refused afterwards.
TEST_F(Send, ConfirmTransparentSendRecordsAndSaves)
{
    add_utxo(200'000, 0);
    const auto before = wallet().data.next_internal;
    auto preview = preview_send(wallet(), t_to(), 150'000, std::nullopt);
    ASSERT_TRUE(preview);
    // Kept in a variable because the pending record must carry exactly this time as its creation
    // time.
    const auto now = platform::unix_seconds_now();
    auto signed_tx = confirm_preview(wallet(), *preview, at(now));
    ASSERT_TRUE(signed_tx) << signed_tx.error().display();
    EXPECT_EQ(signed_tx->preview, *preview);
    EXPECT_EQ(signed_tx->expiry_height, HEIGHT + 41);
    // Confirming is what issues the change address: the index moves by one, and the key map gains
    // the address so that the wallet can find the key for its change.
    EXPECT_EQ(wallet().data.next_internal, before + 1);
    EXPECT_TRUE(wallet().key_map.contains(*preview->change_address));

    // The raw hex is parsed again on its own, so the id, expiry and outputs are checked against
    // the signed bytes and not against what the wallet reports about them.
    const auto bytes = *chain::from_hex(signed_tx->raw_hex);
    auto read = ptx::read_transaction(bytes, chain::ConsensusBranch::Nu6);
    ASSERT_TRUE(read);
    EXPECT_EQ(chain::txid_hex(read->txid), signed_tx->txid);
    EXPECT_EQ(read->tx.expiry_height, HEIGHT + 41);
    ASSERT_EQ(read->tx.outputs.size(), 2u);
    // Change follows the recipient, so output 1 holds 200,000 - 150,000 - 10,000 = 40,000.
    EXPECT_EQ(read->tx.outputs[1].value, 40'000u);

    // The record is compared as a whole. Fields not set here must keep their defaults, so a
    // transparent send must not record nullifiers or shielded change.
    PendingTx expected;
    expected.txid = signed_tx->txid;
    expected.inputs = {std::string(64, 'a') + ":0"};
    expected.to = t_to();
    expected.amount = 150'000;
    expected.fee = 10'000;
    expected.change = 40'000;
    expected.change_address = preview->change_address;
    expected.expiry_height = HEIGHT + 41;
    expected.created = now;
    ASSERT_EQ(wallet().data.pending.size(), 1u);
    EXPECT_EQ(wallet().data.pending[0], expected);
    // The pending entry and the moved index must both be in the saved data. Without the saved
    // index, a reopened wallet would hand out the same change address again.
    EXPECT_EQ(stored().pending, wallet().data.pending);
    EXPECT_EQ(stored().next_internal, before + 1);

    // Confirming the same preview again.
    EXPECT_EQ(confirm_preview(wallet(), *preview, at(now)).error(), WalletError::preview_stale("unknown preview id"));
    // Its input is held now: another preview that planned it is refused.
    EXPECT_EQ(preview_send(wallet(), t_to(), 1000, std::nullopt).error(), WalletError::insufficient_funds(11'000, 0));
}

TEST_F(Send, ModifiedCopiesAreRefusedAndUseThePreviewUp)
{
    add_utxo(200'000, 0);
    // One edit for each field that is compared. The id is not among them because it is what finds
    // the kept preview. A field added to Preview needs a line here too.
    const std::vector<std::pair<const char*, void (*)(Preview&)>> edits = {
        {"to", [](Preview& p) { p.to += "x"; }},
        {"kind", [](Preview& p) { p.kind = "shield"; }},
        {"change_address", [](Preview& p) { p.change_address.reset(); }},
        {"memo", [](Preview& p) { p.memo = "hi"; }},
        {"amount", [](Preview& p) { p.amount += 1; }},
        {"fee", [](Preview& p) { p.fee -= 1; }},
        {"change", [](Preview& p) { p.change += 1; }},
        {"total", [](Preview& p) { p.total += 1; }},
        {"dust", [](Preview& p) { p.dust = 1; }},
        {"inputs", [](Preview& p) { p.inputs = 2; }},
        {"notes", [](Preview& p) { p.notes = 1; }},
        {"expiry_height", [](Preview& p) { p.expiry_height += 1; }},
        {"sweep", [](Preview& p) { p.sweep = true; }},
    };
    // Each round makes a new preview, because a refused confirmation removes the old one. The copy
    // keeps its id, so the original is found and the difference noticed.
    for (const auto& [field, edit] : edits) {
        SCOPED_TRACE(field);
        auto preview = preview_send(wallet(), t_to(), 150'000, std::nullopt);
        ASSERT_TRUE(preview);
        Preview copy = *preview;
        edit(copy);
        EXPECT_EQ(confirm_preview(wallet(), copy, now_context()).error(),
                  WalletError::preview_stale("preview was modified"));
        EXPECT_FALSE(wallet().previews.contains(preview->id));
    }
    // No refused copy may leave a pending record, which would hold the input back from later
    // sends.
    EXPECT_TRUE(wallet().data.pending.empty());
}

TEST_F(Send, AgeLimitAndNotSyncedKeepsThePreview)
{
    add_utxo(200'000, 0);
    add_utxo(200'000, 1);
    auto first = preview_send(wallet(), t_to(), 1000, std::nullopt);
    auto second = preview_send(wallet(), t_to(), 1000, std::nullopt);
    ASSERT_TRUE(first && second);
    const auto created = wallet().previews.at(first->id).created;
    // Both previews get the same creation time, so that the ages of 601 and 600 seconds count from
    // one moment even if the clock ticked between the two calls.
    wallet().previews.at(second->id).created = created;

    // 601 s: too old, and used up.
    EXPECT_EQ(confirm_preview(wallet(), *second, at(created + 601)).error(),
              WalletError::preview_stale("preview older than 10 minutes"));
    EXPECT_FALSE(wallet().previews.contains(second->id));

    // Not caught up: refused with NotSynced, and kept.
    wallet().data.transparent.height = HEIGHT - 1;
    // An age of 600 seconds is still within the limit, so the refusal comes from the missing block
    // alone. Being behind is temporary, which is why the preview has to survive it.
    auto behind = confirm_preview(wallet(), *first, at(created + 600));
    ASSERT_FALSE(behind);
    EXPECT_EQ(behind.error().kind(), WalletErrorKind::NotSynced);
    ASSERT_TRUE(wallet().previews.contains(first->id));

    // Caught up again: the same copy confirms at exactly 600 s.
    catch_up(HEIGHT);
    // The confirmation runs on a clock 600 seconds ahead, so the time of the last node check is
    // moved to that same moment.
    wallet().node->checked_at = created + 600;
    auto ok = confirm_preview(wallet(), *first, at(created + 600));
    ASSERT_TRUE(ok) << ok.error().display();
}

TEST_F(Send, ChangeIndexMovedBetweenTwoPreviews)
{
    // Each preview plans an output of its own: the second one sees a larger one.
    add_utxo(200'000, 0);
    auto first = preview_send(wallet(), t_to(), 1000, std::nullopt);
    add_utxo(300'000, 1);
    auto second = preview_send(wallet(), t_to(), 1000, std::nullopt);
    ASSERT_TRUE(first && second);
    // Neither preview moved the index, so both name the same change address. Confirming both would
    // use that address twice.
    EXPECT_EQ(first->change_address, second->change_address);
    // The first confirmation moves the index. The second preview's input is still free, so the
    // moved index is the only reason left to refuse it.
    ASSERT_TRUE(confirm_preview(wallet(), *first, now_context()));
    EXPECT_EQ(confirm_preview(wallet(), *second, now_context()).error(),
              WalletError::preview_stale("change index moved"));
    // The next preview derives its change address at the new index.
    auto third = preview_send(wallet(), t_to(), 1000, std::nullopt);
    ASSERT_TRUE(third);
    EXPECT_NE(third->change_address, first->change_address);
}

TEST_F(Send, InputsAndNotesSpentInTheMeantime)
{
    // The 70,000 note covers the shielded send of 20,000 + 15,000, and the UTXO serves the sweep
    // and the shield, so the two kinds of stale input can be tested separately.
    const wallet_tests::NoteSpec notes[] = {{70'000}};
    catch_up(HEIGHT, notes);
    add_utxo(200'000, 0);

    // A sweep and a shield both plan the one UTXO; the sweep goes first.
    auto sweep = preview_sweep(wallet(), t_to());
    auto shield = preview_shield_all(wallet());
    auto from_notes = preview_send_from_shielded(wallet(), t_to(), 20'000, std::nullopt);
    ASSERT_TRUE(sweep && shield && from_notes);
    // A sweep has no change and issues no change address, so the shield after it fails on its
    // input and not on the change index.
    ASSERT_TRUE(confirm_preview(wallet(), *sweep, now_context()));
    EXPECT_EQ(confirm_preview(wallet(), *shield, now_context()).error(),
              WalletError::preview_stale("an input was spent or is no longer spendable"));

    // The note was spent by a transaction the scan found.
    wallet().data.sapling->tip->notes[0].spent_in = std::string(64, 'f');
    EXPECT_EQ(confirm_preview(wallet(), *from_notes, now_context()).error(),
              WalletError::preview_stale("a shielded note was spent or is no longer spendable"));
    // All three are gone: the sweep because it was confirmed, the other two because a stale
    // preview is used up by its refusal.
    EXPECT_TRUE(wallet().previews.empty());
}

TEST_F(Send, ConfirmShieldedSendBuildsAndRecords)
{
    const wallet_tests::NoteSpec notes[] = {{90'000}};
    catch_up(HEIGHT, notes);
    // Read before confirming, as the pending record must name the note it spends by this
    // nullifier.
    const std::string nullifier = wallet().data.sapling->tip->notes[0].nullifier;
    auto preview = preview_send_from_shielded(wallet(), t_to(), 50'000, std::nullopt);
    ASSERT_TRUE(preview) << preview.error().display();
    const auto now = platform::unix_seconds_now();
    auto signed_tx = confirm_preview(wallet(), *preview, at(now));
    ASSERT_TRUE(signed_tx) << signed_tx.error().display();
    EXPECT_EQ(signed_tx->expiry_height, HEIGHT + 1 + 40);

    // Inputs, change and change address stay at their defaults, since no transparent output is
    // spent or returned. The change of 90,000 - 50,000 - 15,000 = 25,000 is recorded as shielded
    // change instead.
    PendingTx expected;
    expected.txid = signed_tx->txid;
    expected.to = t_to();
    expected.amount = 50'000;
    expected.fee = 15'000;
    expected.expiry_height = HEIGHT + 41;
    expected.created = now;
    expected.nullifiers = {nullifier};
    expected.shielded_change = 25'000;
    ASSERT_EQ(wallet().data.pending.size(), 1u);
    EXPECT_EQ(wallet().data.pending[0], expected);
    EXPECT_EQ(stored().pending, wallet().data.pending);
    // The note counts as spent from now on.
    EXPECT_TRUE(spendable_notes(wallet()).empty());
}

}  // namespace
