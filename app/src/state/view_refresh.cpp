/*
 * Copies what the pages show out of the open wallet into the display cache; the shared variant
 * runs the same copy while it holds the cache lock.
 */
#include "app/src/state/view_refresh.hpp"

#include "wallet/src/wallet/addresses.hpp"

namespace app {

void refresh_view_cache(ViewCache& cache, const wallet::Wallet& w)
{
    cache.wallet_network = w.data.network;
    cache.node_config = w.data.rpc;
    cache.balances = wallet::compute_balances(w);
    cache.history_entries = wallet::list_history(w, VIEW_HISTORY_LIMIT);
    // On failure the cache keeps the addresses it had.
    if (auto addresses = wallet::receive_addresses(w)) {
        cache.transparent_address = addresses->transparent.address;
        cache.shielded_address = addresses->shielded.address;
    }
    SyncHeights h;
    const auto& sapling = w.data.sapling;
    if (sapling && sapling->tip) h.scan_tip = sapling->tip->height;
    if (w.node) h.wallet_node_tip = w.node->blocks;
    h.scan_birthday = sapling ? sapling->birthday : 1;
    h.transparent_height = w.data.transparent.height;
    // Both heights must equal the node's: with the node at 100, scans at 100 and 99 are not caught
    // up, and an unknown tip gives false.
    h.caught_up = h.scan_tip && h.wallet_node_tip && *h.scan_tip == *h.wallet_node_tip &&
                  h.transparent_height == *h.wallet_node_tip;
    cache.heights = h;
}

void refresh_shared_view(AppState& app, const wallet::Wallet& w)
{
    const auto view = app.view.lock();
    refresh_view_cache(*view, w);
}

}  // namespace app
