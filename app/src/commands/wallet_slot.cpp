/*
 * Obtains the wallet slot within a time limit by polling, and supplies what commands do around it:
 * the backup check, the coinbase permission and the cache rebuild. The last two work on a wallet
 * the caller passes in and do not take the slot themselves.
 */
#include "app/src/commands/wallet_slot.hpp"

#include <thread>

#include "wallet/src/wallet/rescan.hpp"

namespace app {

namespace {

constexpr std::chrono::milliseconds RETRY_EVERY{10};

}  // namespace

CommandResult<HeldWalletSlot> acquire_wallet(WalletSlot& slot, std::chrono::milliseconds limit)
{
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        // The first attempt comes before the time check, so even a limit of zero gets one try.
        if (auto held = slot.try_lock()) return std::move(*held);
        // The steady clock never runs backwards.
        if (std::chrono::steady_clock::now() - start >= limit) return std::unexpected(std::string(BUSY_SENTENCE));
        // The wait can overrun the limit by about one pause, since time is checked only between
        // attempts.
        std::this_thread::sleep_for(RETRY_EVERY);
    }
}

CommandResult<void> require_backup_checked(AppState& app)
{
    const bool pending = app.onboarding.lock()->has_value();
    if (pending) return std::unexpected(std::string(BACKUP_SENTENCE));
    return {};
}

CommandResult<void> apply_coinbase_setting(AppState& app, wallet::Wallet& w)
{
    bool allow = false;
    {
        const auto settings = app.settings.lock();
        allow = settings->network == w.data.network && settings->allow_unshielded_coinbase;
    }
    if (auto set = wallet::set_allow_unshielded_coinbase(w, allow); !set)
        return std::unexpected(user_message(set.error()));
    return {};
}

void refresh_shared_view(AppState& app, const wallet::Wallet& w)
{
    // The view lock is held for the whole rebuild, so readers see the cache before or after it,
    // not in between.
    const auto view = app.view.lock();
    refresh_view_cache(*view, w);
}

}  // namespace app
