#pragma once
// The wallet slot, the part of the shared state that holds the open wallet,
// and its bounded wait.

#include <chrono>
#include <optional>

#include "app/src/state/app_state.hpp"
#include "app/src/state/command_result.hpp"

namespace app {

using WalletSlot = Locked<std::optional<wallet::Wallet>>;
using HeldWalletSlot = WalletSlot::Guard;

// Time limits for the wallet slot.
inline constexpr std::chrono::seconds COMMAND_SLOT_LIMIT{20};
inline constexpr std::chrono::seconds INSTALL_SLOT_LIMIT{60};

// Takes the slot at once when it is free, else tries again every 10 ms;
// the busy sentence once `limit` has passed since the first try.
CommandResult<HeldWalletSlot> acquire_wallet(WalletSlot& slot, std::chrono::milliseconds limit);

}  // namespace app
