/*
 * Gathers the heights the wallet has reached and passes them with the node status and the time to
 * node_status_text, whose verdict is returned unchanged. The tip helpers give send planning its
 * base height and saturating sums.
 */
#include "wallet/src/wallet/readiness.hpp"

#include <limits>

#include "platform/src/process.hpp"
#include "wallet/src/rpc/chain_check.hpp"
#include "wallet/src/wallet/wallet.hpp"

namespace wallet {

std::expected<void, WalletError> check_ready_to_send(const Wallet& wallet)
{
    return check_ready_to_send(wallet, platform::unix_seconds_now());
}

std::expected<void, WalletError> check_ready_to_send(const Wallet& wallet, std::uint64_t now)
{
    ScanHeights scan;
    const auto& sapling = wallet.data.sapling;
    // The flag tells a missing scan tip apart from a real height, as both can read 0.
    scan.has_scan_tip = sapling && sapling->tip;
    scan.scanned_height = scan.has_scan_tip ? sapling->tip->height : 0;
    scan.transparent_height = wallet.data.transparent.height;
    scan.addresses_awaiting_query = wallet.addresses_awaiting_query;
    return node_status_text(wallet.data.network, wallet.data.rpc.mode, scan, wallet.node, now);
}

std::uint32_t send_tip(const Wallet& wallet) noexcept
{
    return wallet.node ? wallet.node->blocks : wallet.data.transparent.height;
}

std::uint32_t send_target_height(const Wallet& wallet) noexcept
{
    return height_plus(send_tip(wallet), 1);
}

std::uint32_t height_plus(std::uint32_t height, std::uint32_t n) noexcept
{
    // Comparing with the maximum less n avoids the overflow itself: with n = 41, heights above
    // 4294967254 give 4294967295.
    return height > std::numeric_limits<std::uint32_t>::max() - n ? std::numeric_limits<std::uint32_t>::max()
                                                                   : height + n;
}

}  // namespace wallet
