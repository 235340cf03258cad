#pragma once
// The wallet's funds by kind: what can be spent now, coinbase outputs still
// maturing or waiting to be shielded, change that pending sends will return,
// and the spendable Sapling notes. Read-only; never fails.

#include <cstdint>

#include "wallet/src/records/wallet_data.hpp"

namespace wallet {

struct Wallet;

struct Balances {
    std::uint64_t spendable = 0;
    std::uint64_t immature_coinbase = 0;
    std::uint64_t mature_coinbase = 0;
    std::uint64_t pending_change = 0;
    std::uint64_t shielded = 0;
    std::uint64_t pending_shielded_change = 0;
    std::uint64_t total = 0;
    std::uint32_t height = 0;  // the transparent height

    bool operator==(const Balances&) const = default;
};

// Outputs that a pending transaction spends count nowhere. Sums saturate at
// the largest u64 (amounts the chain allows never get there).
Balances compute_balances(const WalletData& data, bool allow_unshielded_coinbase);
// The same under the open wallet's unshielded-coinbase option.
Balances compute_balances(const Wallet& wallet);

// The value of the notes that a new send may spend (spendable_notes).
std::uint64_t spendable_note_value(const WalletData& data);

}  // namespace wallet
