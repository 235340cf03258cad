/*
 * Polls for the wallet slot, so that a caller gives up after its limit instead of blocking for
 * good.
 */
#include "app/src/state/wallet_slot.hpp"

#include <string>
#include <thread>

#include "app/src/state/user_message.hpp"

namespace app {

namespace {

constexpr std::chrono::milliseconds RETRY_EVERY{10};

}  // namespace

CommandResult<HeldWalletSlot> acquire_wallet(WalletSlot& slot, std::chrono::milliseconds limit)
{
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        // Tried before the clock is checked, so a limit of zero still gets one attempt.
        if (auto held = slot.try_lock()) return std::move(*held);
        // The steady clock never runs backwards.
        if (std::chrono::steady_clock::now() - start >= limit) return std::unexpected(std::string(BUSY_SENTENCE));
        std::this_thread::sleep_for(RETRY_EVERY);
    }
}

}  // namespace app
