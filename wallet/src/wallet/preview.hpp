#pragma once
// The previews of every outgoing transaction: sends from the transparent or
// the shielded balance, sweeps, and shielding. A preview checks its
// arguments and that the wallet is caught up, plans inputs, fee and change,
// keeps the plan in the wallet's preview map under a fresh random id and
// returns what the user is shown. It signs nothing and, unless the wallet's
// sync_before_send is set, contacts no node.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "wallet/src/error.hpp"
#include "wallet/src/keys/transparent.hpp"
#include "wallet/src/shield/sapling_plan.hpp"
#include "wallet/src/tx/transparent_plan.hpp"
#include "wallet/src/wallet/preview_record.hpp"

namespace wallet {

struct Wallet;

// Pays `amount` zatoshis to `to` from the spendable UTXOs (kind
// "transparent"); a memo needs a Sapling recipient.
[[nodiscard]] std::expected<Preview, WalletError> preview_send(Wallet& wallet, std::string_view to,
                                                               std::uint64_t amount,
                                                               std::optional<std::string_view> memo);
// The same paid from the spendable Sapling notes (kind "shielded").
[[nodiscard]] std::expected<Preview, WalletError> preview_send_from_shielded(Wallet& wallet, std::string_view to,
                                                                             std::uint64_t amount,
                                                                             std::optional<std::string_view> memo);
// Everything spendable (the 150 largest UTXOs) less the fee, to a transparent address.
[[nodiscard]] std::expected<Preview, WalletError> preview_sweep(Wallet& wallet, std::string_view to);
// The same for the spendable UTXOs of one wallet address.
[[nodiscard]] std::expected<Preview, WalletError> preview_sweep_from(Wallet& wallet, std::string_view from,
                                                                     std::string_view to);
// The shieldable UTXOs (of `from` only, when given) less the fee, to the
// wallet's Sapling change address (kind "shield").
[[nodiscard]] std::expected<Preview, WalletError> preview_shield(Wallet& wallet,
                                                                 std::optional<std::string_view> from);
// preview_shield for one wallet address.
[[nodiscard]] std::expected<Preview, WalletError> preview_shield_from(Wallet& wallet, std::string_view from);

// preview_send without a memo.
[[nodiscard]] std::expected<Preview, WalletError> preview_send_without_memo(Wallet& wallet, std::string_view to,
                                                                            std::uint64_t amount);
// preview_shield over all of the wallet's shieldable outputs.
[[nodiscard]] std::expected<Preview, WalletError> preview_shield_all(Wallet& wallet);

// Keep a checked plan as a preview. With change, a transparent preview shows
// the internal address at next_internal (derived, not issued).
[[nodiscard]] std::expected<Preview, WalletError> store_transparent_preview(Wallet& wallet, std::string_view to,
                                                                           const TransparentAddress& recipient,
                                                                           TransparentPlan plan, bool sweep);
[[nodiscard]] std::expected<Preview, WalletError> store_sapling_preview(Wallet& wallet, std::string_view to,
                                                                       SaplingPlan plan, std::string_view kind,
                                                                       bool sweep);

// 32 lowercase hex digits from 16 bytes of the secure random source.
std::string new_preview_id();

}  // namespace wallet
