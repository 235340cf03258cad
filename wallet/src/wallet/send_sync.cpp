/*
 * Returns success without touching the node when the flag is clear; otherwise runs the catch-up
 * and passes on only its error, dropping the outcome.
 */
#include "wallet/src/wallet/send_sync.hpp"

#include "wallet/src/wallet/sync.hpp"
#include "wallet/src/wallet/wallet.hpp"

namespace wallet {

std::expected<void, WalletError> sync_if_asked(Wallet& wallet)
{
    if (!wallet.sync_before_send) return {};
    if (auto synced = sync_until_caught_up(wallet); !synced) return std::unexpected(std::move(synced.error()));
    return {};
}

}  // namespace wallet
