/*
 * Chooses which notes and transparent coins pay for a send, works out fee and change, and returns
 * them as a SaplingPlan; nothing is signed here. plan_sapling_send sorts the candidates, adds them
 * one at a time and prices the choice again through sapling_tx_fee after each, then hands a
 * fitting choice to finish_sapling_plan. planned_outputs and sapling_expiry_height also serve the
 * code that builds the plan, so that both sides see the same payments and expiry.
 */
#include "wallet/src/shield/sapling_plan.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <unordered_set>

#include "chain_protocol/src/memo/memo.hpp"
#include "chain_protocol/src/value/amount.hpp"
#include "chain_protocol/src/value/consensus.hpp"
#include "protocol/src/sapling/commitment_tree.hpp"
#include "protocol/src/sapling_builder/builder.hpp"
#include "protocol/src/transaction/fee.hpp"
#include "wallet/src/tx/transparent_sign.hpp"
#include "wallet/src/wallet/readiness.hpp"
#include "wallet/src/wallet/wallet.hpp"

namespace wallet {

namespace {

namespace ps = protocol::sapling;
namespace ptx = protocol::tx;
using u128 = unsigned __int128;

std::unexpected<WalletError> internal(std::string text)
{
    return std::unexpected(WalletError::internal(std::move(text)));
}

// Planning sums are 128 bits wide, while plans and errors carry 64: a sum of 2^64 becomes 2^64 - 1
// instead of wrapping to 0.
std::uint64_t saturate(u128 v)
{
    return v > std::numeric_limits<std::uint64_t>::max() ? std::numeric_limits<std::uint64_t>::max()
                                                          : static_cast<std::uint64_t>(v);
}

// A fixed valid secp256k1 secret key (the scalar 1): it only gives the
// placeholder inputs of the fee computation a public key and signs nothing.
constexpr std::array<std::uint8_t, 32> PLACEHOLDER_KEY = [] {
    std::array<std::uint8_t, 32> k{};
    k[31] = 1;
    return k;
}();

// Gets the fee of a transaction without notes by filling a throwaway builder with inputs and
// outputs of the right number and kind. The builder is only asked for its fee and never built, so
// the keys, scripts and outpoints used here reach no transaction.
std::expected<std::uint64_t, WalletError> builder_fee(const FeeContext& context,
                                                      std::span<const SpendableUtxo> inputs,
                                                      std::size_t transparent_outputs, std::size_t sapling_outputs)
{
    const auto target = context.target_height;
    // No spend is added here, so no witness has to match the anchor, and the root of an empty tree
    // will do.
    protocol::sapling_builder::Builder builder(chain::branch_for_height(target), target, sapling_expiry_height(target),
                                               ps::sapling_hashing().empty_root(ps::SAPLING_TREE_DEPTH));
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (inputs[i].value > chain::MAX_MONEY) return internal("amount out of range");
        ptx::OutPoint placeholder;
        placeholder.txid.fill(static_cast<std::uint8_t>(i));
        // The index keeps the outpoints distinct even where the byte that fills the txid repeats,
        // as it does after 256 inputs.
        placeholder.index = static_cast<std::uint32_t>(i);
        if (auto added = builder.transparent().add_p2pkh_input(placeholder, inputs[i].value, PLACEHOLDER_KEY); !added)
            return internal(added.error().message);
    }
    const auto zero_script = p2pkh_script(PubkeyHash{});
    for (std::size_t i = 0; i < transparent_outputs; ++i)
        if (auto added = builder.transparent().add_output(zero_script, PLACEHOLDER_OUTPUT_VALUE); !added)
            return internal(added.error().message);
    if (sapling_outputs > 0) {
        const auto change = sapling_change_address(*context.keys);
        const auto memo = chain::empty_memo();
        for (std::size_t i = 0; i < sapling_outputs; ++i)
            if (auto added = builder.add_output(std::nullopt, change, PLACEHOLDER_OUTPUT_VALUE, memo); !added)
                return internal(added.error().message);
    }
    auto fee = builder.fee();
    if (!fee) return internal("fee: " + fee.error().message);
    return *fee;
}

}  // namespace

// The context keeps a pointer to the wallet's keys, so it must not outlive the wallet.
FeeContext fee_context(const Wallet& wallet)
{
    return FeeContext{wallet.data.network, send_target_height(wallet), &wallet.keys};
}

std::vector<NoteRec> spendable_notes(const WalletData& data)
{
    if (!data.sapling || !data.sapling->tip) return {};
    // Nullifiers of pending sends are held back, or a second send could pick the same note and
    // conflict with the first.
    std::unordered_set<std::string> pending;
    for (const PendingTx& p : data.pending) pending.insert(p.nullifiers.begin(), p.nullifiers.end());
    const ScanPoint& tip = *data.sapling->tip;
    std::vector<NoteRec> out;
    for (const NoteRec& note : tip.notes) {
        if (note.spent_in || pending.contains(note.nullifier) || note.height > tip.height) continue;
        out.push_back(note);
    }
    return out;
}

std::vector<NoteRec> spendable_notes(const Wallet& wallet)
{
    return spendable_notes(wallet.data);
}

// Larger values come first, so that few notes cover a send. Nullifiers break ties, which makes the
// choice independent of the order in which the notes arrive.
bool note_order(const NoteRec& a, const NoteRec& b)
{
    if (a.value != b.value) return a.value > b.value;
    return a.nullifier < b.nullifier;  // std::string compares as unsigned bytes
}

void sort_notes_for_spend(std::vector<NoteRec>& notes)
{
    std::stable_sort(notes.begin(), notes.end(), note_order);
}

// Without notes a builder is asked for the fee. With notes, which a builder takes only with a key
// and a witness path, it is computed from the counts alone.
std::expected<std::uint64_t, WalletError> sapling_tx_fee(const FeeContext& context,
                                                         std::span<const SpendableUtxo> inputs, std::size_t notes,
                                                         std::size_t transparent_outputs, std::size_t sapling_outputs)
{
    if (notes == 0) return builder_fee(context, inputs, transparent_outputs, sapling_outputs);
    ptx::TxShape shape;
    shape.transparent_inputs = inputs.size();
    shape.transparent_outputs = transparent_outputs;
    shape.sapling_spends = notes;
    // A bundle with spends is padded to at least two outputs, so a lone payment counts as 2, the
    // same as a payment with change. Counting 1 could plan a fee below the builder's.
    shape.sapling_outputs = std::max<std::size_t>(2, sapling_outputs);
    auto fee = ptx::conventional_fee(shape);
    if (!fee) return internal("fee: " + fee.error().message);
    return *fee;
}

std::expected<SaplingPlan, WalletError> plan_sapling_send(const Wallet& wallet, std::span<const SpendableUtxo> utxos,
                                                          std::span<const NoteRec> notes,
                                                          const std::optional<Recipient>& recipient,
                                                          std::uint64_t amount)
{
    return plan_sapling_send(fee_context(wallet), utxos, notes, recipient, amount);
}

std::expected<SaplingPlan, WalletError> plan_sapling_send(const FeeContext& context,
                                                          std::span<const SpendableUtxo> utxos,
                                                          std::span<const NoteRec> notes,
                                                          const std::optional<Recipient>& recipient,
                                                          std::uint64_t amount)
{
    if (!recipient) return internal("a send needs a recipient");
    if (amount < DUST_THRESHOLD) return std::unexpected(WalletError::amount_below_dust(amount, DUST_THRESHOLD));

    std::vector<SpendableUtxo> sorted_utxos(utxos.begin(), utxos.end());
    // Sorting comes before the cut, so the limit keeps the coins that sort first; for the notes
    // below, these are the largest.
    std::stable_sort(sorted_utxos.begin(), sorted_utxos.end(), utxo_order);
    if (sorted_utxos.size() > MAX_TRANSPARENT_INPUTS) sorted_utxos.resize(MAX_TRANSPARENT_INPUTS);
    std::vector<NoteRec> sorted_notes(notes.begin(), notes.end());
    sort_notes_for_spend(sorted_notes);
    if (sorted_notes.size() > MAX_PLAN_NOTES) sorted_notes.resize(MAX_PLAN_NOTES);

    // Only coins left after both cuts are counted, so the insufficient-funds error can state less
    // than the wallet's whole balance.
    u128 total = 0;
    for (const auto& u : sorted_utxos) total += u.value;
    for (const auto& n : sorted_notes) total += n.value;

    // The payment is one transparent or one Sapling output; change adds a
    // Sapling output.
    const std::size_t t_outputs = recipient->is_sapling() ? 0 : 1;
    const std::size_t s_outputs = recipient->is_sapling() ? 1 : 0;
    const u128 a = amount;

    std::vector<SpendableUtxo> chosen_utxos;
    std::vector<NoteRec> chosen_notes;
    u128 sum = 0;
    std::size_t next_note = 0;
    std::size_t next_utxo = 0;
    // Each round prices the coins chosen so far, since an added input can raise the fee. With an
    // amount of 50,000, notes of 40,000 and 30,000 and a fee of 10,000, the first note falls short
    // of 60,000; the second brings the sum to 70,000, and the 10,000 left becomes change if it is
    // at least DUST_THRESHOLD.
    for (;;) {
        auto without_change = sapling_tx_fee(context, chosen_utxos, chosen_notes.size(), t_outputs, s_outputs);
        if (!without_change) return std::unexpected(std::move(without_change.error()));
        auto with_change = sapling_tx_fee(context, chosen_utxos, chosen_notes.size(), t_outputs, s_outputs + 1);
        if (!with_change) return std::unexpected(std::move(with_change.error()));
        const u128 u = *without_change;
        const u128 f = *with_change;

        if (!chosen_utxos.empty() || !chosen_notes.empty()) {
            std::optional<std::pair<u128, u128>> found;  // change, fee
            // Sums are compared before anything is subtracted, because unsigned values would wrap
            // below zero. An exact match needs no change output and takes the fee without one.
            if (sum == a + u)
                found = {0, u};
            else if (sum >= a + f + DUST_THRESHOLD)
                found = {sum - a - f, f};
            else if (a + u < sum && sum - a - u < DUST_THRESHOLD)
                found = {0, sum - a};
            if (found) {
                const PlannedOutput payment{*recipient, amount};
                return finish_sapling_plan(chosen_utxos, chosen_notes, std::span(&payment, 1),
                                           saturate(found->first), saturate(found->second));
            }
        }

        // Transparent coins are touched only when the notes have run out.
        if (next_note < sorted_notes.size()) {
            sum += sorted_notes[next_note].value;
            chosen_notes.push_back(sorted_notes[next_note++]);
        } else if (next_utxo < sorted_utxos.size()) {
            sum += sorted_utxos[next_utxo].value;
            chosen_utxos.push_back(sorted_utxos[next_utxo++]);
        } else {
            // All candidates are chosen by now, so the needed sum includes the fee for spending
            // all of them with a change output.
            return std::unexpected(WalletError::insufficient_funds(saturate(a + f), saturate(total)));
        }
    }
}

// Checks the fee cap and lays out the plan. It does not check that the inputs cover the outputs,
// change and fee; build_sapling_tx does that.
std::expected<SaplingPlan, WalletError> finish_sapling_plan(std::span<const SpendableUtxo> inputs,
                                                            std::span<const NoteRec> notes,
                                                            std::span<const PlannedOutput> outputs,
                                                            std::uint64_t change, std::uint64_t fee)
{
    if (fee > FEE_CAP) return std::unexpected(WalletError::fee_cap_exceeded(fee, FEE_CAP));
    // Must come before front() and begin() + 1 below, which need at least one output.
    if (outputs.empty()) return internal("a send needs a recipient");
    SaplingPlan plan;
    plan.inputs.assign(inputs.begin(), inputs.end());
    for (const NoteRec& n : notes) plan.notes.push_back(PlannedNote{n.nullifier, n.value});
    plan.recipient = outputs.front().first;
    plan.amount = outputs.front().second;
    plan.extra_outputs.assign(outputs.begin() + 1, outputs.end());
    plan.change = change;
    plan.fee = fee;
    return plan;
}

// Gives the one order of payments: the recipient, then the extra outputs. add_payments and
// check_built_sapling_tx both rely on it, since transparent outputs are compared by position.
// Without a recipient, plan.amount is not in the list, and those two handle it themselves.
std::vector<PlannedOutput> planned_outputs(const SaplingPlan& plan)
{
    std::vector<PlannedOutput> out;
    if (plan.recipient) out.emplace_back(*plan.recipient, plan.amount);
    out.insert(out.end(), plan.extra_outputs.begin(), plan.extra_outputs.end());
    return out;
}

// A target of 2,000,000 expires at 2,000,040.
std::uint32_t sapling_expiry_height(std::uint32_t target_height) noexcept
{
    return height_plus(target_height, SAPLING_EXPIRY_DELTA);
}

std::expected<std::uint64_t, WalletError> check_note_value(std::uint64_t value)
{
    return check_money_range(value);
}

// The text is the form that spendable_notes compares with pending sends, so a pending record
// holding it keeps these notes from being chosen again.
std::vector<std::string> planned_nullifiers(const SaplingPlan& plan)
{
    std::vector<std::string> out;
    out.reserve(plan.notes.size());
    for (const auto& n : plan.notes) out.push_back(n.nullifier);
    return out;
}

}  // namespace wallet
