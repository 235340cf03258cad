#pragma once
// The one wrapper through which every command works on the open wallet, and
// the guards several commands share.

#include <exception>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "app/src/commands/command_log.hpp"
#include "app/src/state/app_state.hpp"
#include "app/src/state/command_result.hpp"
#include "app/src/state/user_message.hpp"
#include "app/src/state/view_refresh.hpp"
#include "app/src/state/wallet_slot.hpp"

namespace app {

// The backup sentence while a backup check is pending.
CommandResult<void> require_backup_checked(AppState& app);

// Sets the wallet's unshielded-coinbase permission from the settings (only
// when they are for the wallet's network). The caller holds the wallet.
CommandResult<void> apply_coinbase_setting(AppState& app, wallet::Wallet& wallet);

// The frame of every wallet operation: the slot within 20 s (else the busy
// sentence), the locked sentence without a wallet, the operation, then the
// display cache rebuilt whatever the operation did. With a label the two
// refusals are logged. The operation's own result is handed back as it is.
template <class Op>
auto with_wallet_outcome(AppState& app, const std::optional<LogLabel>& label, Op&& op)
    -> CommandResult<std::invoke_result_t<Op&, wallet::Wallet&>>
{
    auto held = acquire_wallet(app.wallet, COMMAND_SLOT_LIMIT);
    if (!held) {
        if (label) log_refused(label->name, BUSY_SENTENCE);
        return std::unexpected(std::move(held.error()));
    }
    std::optional<wallet::Wallet>& slot = **held;
    if (!slot) {
        if (label) log_refused(label->name, "wallet locked");
        return std::unexpected(std::string(LOCKED_SENTENCE));
    }
    try {
        auto outcome = op(*slot);
        refresh_shared_view(app, *slot);
        return outcome;
    } catch (...) {
        // The cache still describes the wallet as the operation left it.
        try {
            refresh_shared_view(app, *slot);
        } catch (...) {
        }
        throw;
    }
}

// with_wallet_outcome for an operation that fails with a WalletError: the
// failure becomes its user_message sentence, logged with a label.
template <class Op>
auto with_wallet(AppState& app, const std::optional<LogLabel>& label, Op&& op)
    -> CommandResult<typename std::invoke_result_t<Op&, wallet::Wallet&>::value_type>
{
    auto outcome = with_wallet_outcome(app, label, [&](wallet::Wallet& w) {
        auto result = op(w);
        if (!result && label) log_failed(*label, result.error());
        return result;
    });
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    if (!*outcome) return std::unexpected(user_message(outcome->error()));
    if constexpr (std::is_void_v<typename std::invoke_result_t<Op&, wallet::Wallet&>::value_type>) return {};
    else return std::move(**outcome);
}

}  // namespace app
