#pragma once
// Whether the open wallet may send: caught up with a recently checked node.
// And the tip that every send is planned against.

#include <cstdint>
#include <expected>

#include "wallet/src/error.hpp"

namespace wallet {

struct Wallet;

// Nothing when the wallet is caught up with its node (a node status at most
// 600 s old, the node tip, the Sapling scan tip and the transparent height
// equal, the peer rules of the node mode); NotSynced with the sentence that
// says what is missing otherwise.
[[nodiscard]] std::expected<void, WalletError> check_ready_to_send(const Wallet& wallet);
[[nodiscard]] std::expected<void, WalletError> check_ready_to_send(const Wallet& wallet, std::uint64_t now);

// The node tip of the last applied node status, else the transparent height.
std::uint32_t send_tip(const Wallet& wallet) noexcept;

// The height a new transaction is built for: send_tip + 1 (saturating).
std::uint32_t send_target_height(const Wallet& wallet) noexcept;

// height + n, or the largest height when that would overflow.
std::uint32_t height_plus(std::uint32_t height, std::uint32_t n) noexcept;

}  // namespace wallet
