#pragma once
// Transparent send planning: which stored outputs a send may spend, the order
// in which they are offered, the send and sweep planners with their ZIP-317
// fee, change and dust rules, the one check every plan must pass, and the
// spendability re-checks run when a preview is confirmed.
//
// Pure computation on records: nothing here contacts the node, writes to the
// wallet or takes a lock. Everything works on public data.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "wallet/src/error.hpp"
#include "wallet/src/records/node_utxo.hpp"
#include "wallet/src/records/sapling_records.hpp"
#include "wallet/src/records/wallet_data.hpp"

namespace wallet {

struct Wallet;

// The sending rules of the whole engine.
inline constexpr std::uint64_t DUST_THRESHOLD = 54;         // smallest amount and smallest change output
inline constexpr std::uint64_t ZIP317_MARGINAL_FEE = 5000;  // per logical action
inline constexpr std::uint64_t ZIP317_GRACE_ACTIONS = 2;    // fewest actions charged
inline constexpr std::size_t MAX_TRANSPARENT_INPUTS = 150;  // most inputs in one plan
inline constexpr std::uint64_t FEE_CAP = 1'000'000;         // largest fee of any plan
inline constexpr std::int64_t COINBASE_MATURITY = 100;      // confirmations before a coinbase output spends

struct SpendableUtxo {
    std::string txid;  // display hex, as stored
    std::string address;
    std::uint64_t value = 0;
    std::uint32_t vout = 0;
    std::uint32_t height = 0;

    bool operator==(const SpendableUtxo&) const = default;
};

struct TransparentPlan {
    std::vector<SpendableUtxo> inputs;  // in the order chosen
    std::uint64_t amount = 0;           // paid to the one recipient
    std::uint64_t fee = 0;              // including dust
    std::uint64_t change = 0;           // 0: no change output
    std::uint64_t dust = 0;             // remainder below the dust threshold given up as fee

    bool operator==(const TransparentPlan&) const = default;
};

// 5000 * max(2, actions): the ZIP-317 fee of a transparent transaction whose
// larger side has `actions` elements.
std::uint64_t zip317_fee(std::size_t actions) noexcept;

// "<txid>:<index>", the index in decimal.
std::string outpoint_key(const SpendableUtxo& utxo);
std::string outpoint_key(const StoredUtxo& utxo);

// The stored outputs a new send may spend, in stored order: outputs named by
// a pending transaction are left out; coinbase outputs only with
// `allow_unshielded_coinbase` and from 100 confirmations on (counted against
// the stored transparent height).
std::vector<SpendableUtxo> spendable_utxos(const WalletData& data, bool allow_unshielded_coinbase);
// The same for an open wallet, under its own unshielded-coinbase option.
std::vector<SpendableUtxo> spendable_utxos(const Wallet& wallet);

// Larger value first; equal values by outpoint key in plain byte order.
bool utxo_order(const SpendableUtxo& a, const SpendableUtxo& b);

// Pays `amount` to one recipient from the largest outputs first.
[[nodiscard]] std::expected<TransparentPlan, WalletError> plan_send(std::span<const SpendableUtxo> utxos,
                                                                    std::uint64_t amount);
// Everything of the 150 largest outputs, less the fee, to one recipient.
[[nodiscard]] std::expected<TransparentPlan, WalletError> plan_sweep(std::span<const SpendableUtxo> utxos);

[[nodiscard]] std::expected<void, WalletError> validate_plan(const TransparentPlan& plan);
[[nodiscard]] std::expected<TransparentPlan, WalletError> finish_plan(TransparentPlan plan);

// Re-checks for the confirmation of a preview.
std::set<std::string> collect_spendable_outpoints(std::span<const SpendableUtxo> utxos);
std::set<std::string> collect_stored_outpoints(std::span<const StoredUtxo> utxos);
bool inputs_still_spendable(std::span<const SpendableUtxo> inputs, const std::set<std::string>& spendable);
bool inputs_spendable_not_excluded(std::span<const SpendableUtxo> inputs, const std::set<std::string>& stored,
                                   const std::set<std::string>& excluded);
// Every planned nullifier (hex text) is the nullifier of some current note.
bool notes_still_unspent(std::span<const std::string> planned_nullifiers, std::span<const NoteRec> current);
bool inputs_are_distinct(std::span<const SpendableUtxo> inputs);

}  // namespace wallet
