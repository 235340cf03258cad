/*
 * Turns wallet records into a balanced spending plan and later compares such a plan with newer
 * records. The filter over stored outputs supplies candidates; the send and sweep planners then
 * sort a copy, choose inputs from the front, and set fee and change. Both planners return through
 * the same validation, so a plan they hand out has passed it. The comparison helpers work on
 * outpoint keys or nullifiers as plain text, so both sides must spell them identically.
 */
#include "wallet/src/tx/transparent_plan.hpp"

#include <algorithm>

#include "wallet/src/wallet/wallet.hpp"

namespace wallet {

std::uint64_t zip317_fee(std::size_t actions) noexcept
{
    // Zero, one and two actions all cost 10000; three cost 15000.
    return ZIP317_MARGINAL_FEE * std::max<std::uint64_t>(ZIP317_GRACE_ACTIONS, actions);
}

namespace {

// Both outpoint_key overloads build their text here, so a planned output and its stored record
// give equal keys. A change of format must also suit the input keys held in pending transactions.
std::string key_of(const std::string& txid, std::uint32_t index)
{
    return txid + ":" + std::to_string(index);
}

std::vector<SpendableUtxo> sorted_copy(std::span<const SpendableUtxo> utxos)
{
    std::vector<SpendableUtxo> sorted(utxos.begin(), utxos.end());
    std::stable_sort(sorted.begin(), sorted.end(), utxo_order);
    return sorted;
}

}  // namespace

std::string outpoint_key(const SpendableUtxo& utxo)
{
    return key_of(utxo.txid, utxo.vout);
}

std::string outpoint_key(const StoredUtxo& utxo)
{
    return key_of(utxo.utxo.txid, utxo.utxo.output_index);
}

std::vector<SpendableUtxo> spendable_utxos(const WalletData& data, bool allow_unshielded_coinbase)
{
    std::set<std::string> pending;
    // The inputs of a pending transaction are already outpoint keys, so they go into the set as
    // they are.
    for (const auto& tx : data.pending) pending.insert(tx.inputs.begin(), tx.inputs.end());

    std::vector<SpendableUtxo> out;
    for (const auto& stored : data.transparent.utxos) {
        if (pending.contains(outpoint_key(stored))) continue;
        if (stored.coinbase) {
            if (!allow_unshielded_coinbase) continue;
            // The block holding the output counts as its first confirmation: at stored height
            // 1000, an output from height 901 has 100 and passes, one from 902 has 99 and waits.
            // Signed arithmetic makes an output above the stored height come out at zero or less
            // instead of wrapping to a huge count.
            const std::int64_t confirmations = std::int64_t{data.transparent.height} + 1 - stored.utxo.height;
            if (confirmations < COINBASE_MATURITY) continue;
        }
        const auto& u = stored.utxo;
        out.push_back(SpendableUtxo{u.txid, u.address, u.satoshis, u.output_index, u.height});
    }
    return out;
}

std::vector<SpendableUtxo> spendable_utxos(const Wallet& wallet)
{
    return spendable_utxos(wallet.data, wallet.allow_unshielded_coinbase);
}

bool utxo_order(const SpendableUtxo& a, const SpendableUtxo& b)
{
    if (a.value != b.value) return a.value > b.value;
    // The index compares as text, so for one txid ":10" sorts before ":9". What matters is a fixed
    // order, which makes the same outputs give the same plan whatever order they arrive in.
    return outpoint_key(a) < outpoint_key(b);  // std::string compares as unsigned bytes
}

std::expected<TransparentPlan, WalletError> plan_send(std::span<const SpendableUtxo> utxos, std::uint64_t amount)
{
    if (amount < DUST_THRESHOLD) return std::unexpected(WalletError::amount_below_dust(amount, DUST_THRESHOLD));
    const auto sorted = sorted_copy(utxos);
    const std::size_t considered = std::min(sorted.size(), MAX_TRANSPARENT_INPUTS);

    std::uint64_t taken = 0;
    for (std::size_t k = 1; k <= considered; ++k) {
        if (__builtin_add_overflow(taken, sorted[k - 1].value, &taken))
            return std::unexpected(WalletError::internal("overflow"));
        // The input count alone sets the fee, because a plan has at most two outputs and the
        // two-action minimum covers those.
        const std::uint64_t fee = zip317_fee(k);
        // Compared by subtraction so that amount + fee cannot wrap.
        if (taken < fee || taken - fee < amount) continue;
        // For amount 100000, inputs of 60000 and 50030 leave 30 after the 10000 fee: below 54, so
        // there is no change and the fee becomes 10030. With 50054 as the second input, the
        // remaining 54 becomes change.
        const std::uint64_t rest = taken - fee - amount;
        TransparentPlan plan;
        plan.inputs.assign(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(k));
        plan.amount = amount;
        if (rest >= DUST_THRESHOLD) {
            plan.fee = fee;
            plan.change = rest;
        } else {
            plan.fee = fee + rest;
            plan.dust = rest;
        }
        return finish_plan(std::move(plan));
    }
    // Outputs beyond the first 150 were never added up, so the funds cannot be called insufficient
    // here; the input limit is reported instead.
    if (sorted.size() > MAX_TRANSPARENT_INPUTS)
        return std::unexpected(WalletError::too_many_inputs(MAX_TRANSPARENT_INPUTS));
    // Every considered output was taken: `taken` is the spendable total.
    std::uint64_t needed = 0;
    if (__builtin_add_overflow(amount, zip317_fee(sorted.size()), &needed))
        return std::unexpected(WalletError::internal("overflow"));
    return std::unexpected(WalletError::insufficient_funds(needed, taken));
}

std::expected<TransparentPlan, WalletError> plan_sweep(std::span<const SpendableUtxo> utxos)
{
    // With nothing to spend, the reported need is the minimum fee plus the smallest amount, 10054.
    if (utxos.empty())
        return std::unexpected(WalletError::insufficient_funds(zip317_fee(0) + DUST_THRESHOLD, 0));
    auto sorted = sorted_copy(utxos);
    if (sorted.size() > MAX_TRANSPARENT_INPUTS) sorted.resize(MAX_TRANSPARENT_INPUTS);
    std::uint64_t total = 0;
    for (const auto& u : sorted)
        if (__builtin_add_overflow(total, u.value, &total)) return std::unexpected(WalletError::internal("overflow"));
    const std::uint64_t fee = zip317_fee(sorted.size());
    // Three outputs need 15054 in total: the 15000 fee and an amount of 54. Passing this test also
    // keeps the subtraction below from wrapping.
    if (total < fee + DUST_THRESHOLD)
        return std::unexpected(WalletError::insufficient_funds(fee + DUST_THRESHOLD, total));
    TransparentPlan plan;
    plan.inputs = std::move(sorted);
    plan.amount = total - fee;
    plan.fee = fee;
    return finish_plan(std::move(plan));
}

std::expected<void, WalletError> validate_plan(const TransparentPlan& plan)
{
    const std::size_t inputs = plan.inputs.size();
    if (inputs < 1 || inputs > MAX_TRANSPARENT_INPUTS) return std::unexpected(WalletError::internal("bad input count"));

    std::uint64_t in_sum = 0;
    std::uint64_t out_sum = 0;
    // A wrap in any addition is remembered, since wrapped sums could still happen to be equal.
    bool wrapped = false;
    for (const auto& u : plan.inputs) wrapped |= __builtin_add_overflow(in_sum, u.value, &in_sum);
    // Dust is not added separately because the fee already contains it.
    wrapped |= __builtin_add_overflow(plan.amount, plan.fee, &out_sum);
    wrapped |= __builtin_add_overflow(out_sum, plan.change, &out_sum);
    if (wrapped || in_sum != out_sum) return std::unexpected(WalletError::internal("plan does not balance"));

    const std::size_t outputs = plan.change != 0 ? 2 : 1;
    // This is a floor, not an equality: dust given up may lift the fee above the ZIP-317 amount.
    if (plan.fee < zip317_fee(std::max(inputs, outputs)))
        return std::unexpected(WalletError::internal("fee below ZIP-317"));
    if (plan.fee > FEE_CAP) return std::unexpected(WalletError::fee_cap_exceeded(plan.fee, FEE_CAP));
    if (plan.amount < DUST_THRESHOLD)
        return std::unexpected(WalletError::amount_below_dust(plan.amount, DUST_THRESHOLD));
    if (plan.change != 0 && plan.change < DUST_THRESHOLD)
        return std::unexpected(WalletError::amount_below_dust(plan.change, DUST_THRESHOLD));
    // An output listed twice would have been counted twice in the input sum, so a balance alone
    // does not prove the plan.
    if (!inputs_are_distinct(plan.inputs)) return std::unexpected(WalletError::internal("duplicate input"));
    return {};
}

std::expected<TransparentPlan, WalletError> finish_plan(TransparentPlan plan)
{
    if (auto ok = validate_plan(plan); !ok) return std::unexpected(std::move(ok.error()));
    return plan;
}

std::set<std::string> collect_spendable_outpoints(std::span<const SpendableUtxo> utxos)
{
    std::set<std::string> keys;
    for (const auto& u : utxos) keys.insert(outpoint_key(u));
    return keys;
}

std::set<std::string> collect_stored_outpoints(std::span<const StoredUtxo> utxos)
{
    std::set<std::string> keys;
    for (const auto& u : utxos) keys.insert(outpoint_key(u));
    return keys;
}

bool inputs_still_spendable(std::span<const SpendableUtxo> inputs, const std::set<std::string>& spendable)
{
    // True for an empty input list; callers that need at least one input rely on validate_plan for
    // that.
    return std::ranges::all_of(inputs, [&](const SpendableUtxo& u) { return spendable.contains(outpoint_key(u)); });
}

bool inputs_spendable_not_excluded(std::span<const SpendableUtxo> inputs, const std::set<std::string>& stored,
                                   const std::set<std::string>& excluded)
{
    return std::ranges::all_of(inputs, [&](const SpendableUtxo& u) {
        const auto key = outpoint_key(u);
        return stored.contains(key) && !excluded.contains(key);
    });
}

bool notes_still_unspent(std::span<const std::string> planned_nullifiers, std::span<const NoteRec> current)
{
    // The views point into the current notes' strings, which outlive this local set.
    std::set<std::string_view> unspent;
    for (const auto& note : current) unspent.insert(note.nullifier);
    return std::ranges::all_of(planned_nullifiers, [&](const std::string& nf) { return unspent.contains(nf); });
}

bool inputs_are_distinct(std::span<const SpendableUtxo> inputs)
{
    std::set<std::string> seen;
    for (const auto& u : inputs)
        if (!seen.insert(outpoint_key(u)).second) return false;
    return true;
}

}  // namespace wallet
