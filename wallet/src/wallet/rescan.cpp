#include "wallet/src/wallet/rescan.hpp"

#include <algorithm>

namespace wallet {

std::expected<std::uint32_t, WalletError> reset_sapling_scan(Wallet& wallet, std::optional<std::uint32_t> height)
{
    if (!wallet.data.sapling) return std::unexpected(WalletError::internal("no sapling state"));
    SaplingState& old = *wallet.data.sapling;
    const std::uint32_t birthday = std::max<std::uint32_t>(height.value_or(old.birthday), 1);

    SaplingState fresh = SaplingState::create(birthday);
    fresh.next_diversifier = old.next_diversifier;
    fresh.current_diversifier = old.current_diversifier;
    wallet.data.sapling = std::move(fresh);
    // The transparent part starts over as well: the next sync sets its
    // height, outputs and records again from the node then in use.
    wallet.data.transparent = TransparentState{};

    // A sync planned before this point sees another generation and drops its result.
    ++wallet.sapling_generation;
    // The scan starts over: the heights it reached and the forks the node
    // claimed belong to the scan before.
    wallet.sync_memory = {};
    wallet.scan_progress->store_scanned(birthday - 1);

    if (auto saved = save_wallet(wallet); !saved) return std::unexpected(saved.error());
    return birthday;
}

std::expected<void, WalletError> set_allow_unshielded_coinbase(Wallet& wallet, bool allow)
{
    if (allow && wallet.data.network == chain::Network::Mainnet)
        return std::unexpected(WalletError::internal(
            "Mainnet consensus requires mined coins to be shielded first; the unshielded-coinbase exception is "
            "Testnet/Regtest only"));
    wallet.allow_unshielded_coinbase = allow;
    return {};
}

}  // namespace wallet
