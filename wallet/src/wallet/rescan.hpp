#pragma once
// Rescanning the chain from a birthday, and the in-memory option
// that lets mature coinbase outputs be spent unshielded on test networks.

#include <cstdint>
#include <expected>
#include <optional>

#include "wallet/src/error.hpp"
#include "wallet/src/wallet/wallet.hpp"

namespace wallet {

// Forgets every scanned Sapling note, checkpoint and transaction and the
// whole transparent state (height, unspent outputs, records), keeps the
// addresses, the pending sends and the shown and handed-out diversifiers,
// and makes the next syncs scan again from the given height (the stored
// birthday when none; at least 1). Returns that birthday. A failed save
// keeps the reset in memory.
[[nodiscard]] std::expected<std::uint32_t, WalletError> reset_sapling_scan(Wallet& wallet,
                                                                           std::optional<std::uint32_t> height);

// Sets the option; true is refused on Mainnet. Never saves.
[[nodiscard]] std::expected<void, WalletError> set_allow_unshielded_coinbase(Wallet& wallet, bool allow);

}  // namespace wallet
