/*
 * Holds two guards for wallet commands: one refuses while an onboarding entry exists, the other
 * brings the wallet's coinbase permission in line with the settings.
 */
#include "app/src/commands/wallet_operation.hpp"

#include "wallet/src/wallet/rescan.hpp"

namespace app {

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
        // Settings for another network yield false, which is still written to the wallet and so
        // withdraws an earlier permission.
        allow = settings->network == w.data.network && settings->allow_unshielded_coinbase;
    }
    if (auto set = wallet::set_allow_unshielded_coinbase(w, allow); !set)
        return std::unexpected(user_message(set.error()));
    return {};
}

}  // namespace app
