/*
 * Sorts the wallet's funds into the kinds of Balances and adds those up to a total. Each UTXO not
 * held by a pending transaction goes into one of three sums by coinbase origin and age; expected
 * change comes from the pending records and the shielded value from spendable_notes. Additions go
 * through add_to, which stops at the maximum instead of wrapping.
 */
#include "wallet/src/wallet/balances.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include "wallet/src/shield/sapling_plan.hpp"
#include "wallet/src/tx/transparent_plan.hpp"
#include "wallet/src/wallet/wallet.hpp"

namespace wallet {

namespace {

// The test subtracts from the maximum because sum + v could itself wrap. With sum 5 below the
// maximum and v 10, the result is the maximum, not 4.
void add_to(std::uint64_t& sum, std::uint64_t v) noexcept
{
    if (sum > std::numeric_limits<std::uint64_t>::max() - v)
        sum = std::numeric_limits<std::uint64_t>::max();
    else
        sum += v;
}

}  // namespace

std::uint64_t spendable_note_value(const WalletData& data)
{
    std::uint64_t sum = 0;
    for (const NoteRec& note : spendable_notes(data)) add_to(sum, note.value);
    return sum;
}

Balances compute_balances(const WalletData& data, bool allow_unshielded_coinbase)
{
    Balances b;
    b.height = data.transparent.height;
    const auto pending_spent = pending_spent_outpoints(data.pending);
    for (const StoredUtxo& stored : data.transparent.utxos) {
        if (!pending_spent.empty() && pending_spent.contains(outpoint_key(stored))) continue;
        const std::uint64_t v = stored.utxo.satoshis;
        if (!stored.coinbase) {
            add_to(b.spendable, v);
            continue;
        }
        // An output's own block counts as the first confirmation: height 100 at wallet height 100
        // gives 1. An output above the wallet's height, such as 102, would give -1 and counts as
        // 0.
        const std::int64_t confirmations =
            std::max<std::int64_t>(0, std::int64_t{data.transparent.height} + 1 - std::int64_t{stored.utxo.height});
        if (confirmations < COINBASE_MATURITY)
            add_to(b.immature_coinbase, v);
        else if (allow_unshielded_coinbase)
            add_to(b.spendable, v);
        else
            add_to(b.mature_coinbase, v);
    }
    for (const PendingTx& p : data.pending) {
        add_to(b.pending_change, p.change);
        add_to(b.pending_shielded_change, p.shielded_change);
    }
    b.shielded = spendable_note_value(data);
    for (std::uint64_t part : {b.spendable, b.immature_coinbase, b.mature_coinbase, b.pending_change, b.shielded,
                               b.pending_shielded_change})
        add_to(b.total, part);
    return b;
}

Balances compute_balances(const Wallet& wallet)
{
    return compute_balances(wallet.data, wallet.allow_unshielded_coinbase);
}

}  // namespace wallet
