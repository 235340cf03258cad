#pragma once
// Bringing the open wallet up to date with the node in three phases, so that
// no network traffic happens while the caller holds the wallet lock:
//
//   1. prepare_sync (wallet lock held) copies what the queries need into a
//      SyncPlan;
//   2. fetch_sync_data (no lock; never touches the Wallet) asks the node and
//      returns a SyncFetch, carrying the failures of its parts inside;
//   3. apply_sync_results (wallet lock held) merges the SyncFetch, saves only
//      when something persistent changed, and returns a SyncOutcome.
//
// Other operations may change the wallet between prepare and apply (issue
// addresses, rescan, change the node settings, confirm a send); apply copes.
// sync_until_caught_up repeats the three phases for the previews and the
// confirmation; set_node_config replaces the wallet's node settings.

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "chain_protocol/src/value/network.hpp"
#include "protocol/src/sapling/keys.hpp"
#include "wallet/src/error.hpp"
#include "wallet/src/records/node_utxo.hpp"
#include "wallet/src/records/rpc_config.hpp"
#include "wallet/src/records/sapling_records.hpp"
#include "wallet/src/records/window_address.hpp"
#include "wallet/src/rpc/chain_check.hpp"
#include "wallet/src/sapling/scan_state.hpp"
#include "wallet/src/sapling/sync_step.hpp"
#include "wallet/src/wallet/wallet.hpp"
#include "wallet/src/wallet/window_use.hpp"

namespace wallet {

// Look-ahead addresses per chain beyond the next index.
inline constexpr std::uint32_t SYNC_WINDOW = 20;
// The last non-hardened child index: no window address lies beyond it.
inline constexpr std::uint32_t LAST_WINDOW_INDEX = 0x7FFFFFFF;
// Blocks near the node tip within which a known transaction is fetched
// again, and the most the node may lie below the stored transparent height.
inline constexpr std::uint32_t TRANSPARENT_LAG = 20;
// The scan budget of one cycle of sync_until_caught_up.
inline constexpr std::chrono::seconds CATCH_UP_CYCLE_BUDGET{10};
// Unchanged cycles in a row after which sync_until_caught_up gives up.
inline constexpr unsigned CATCH_UP_STALL_LIMIT = 3;

// Everything the node queries need, owned; no references into the Wallet.
struct SyncPlan {
    SaplingState sapling;                                       // a full copy
    std::map<std::string, std::optional<std::uint32_t>> known;  // transparent txid -> stored height
    protocol::sapling::DiversifiableFullViewingKey keys;
    RpcConfig rpc;
    std::vector<std::string> addresses;  // the wallet's transparent addresses
    std::vector<WindowAddress> window;   // external chain first, each ascending
    std::shared_ptr<ScanProgress> scan_progress;  // shared with the wallet
    std::uint64_t sapling_generation = 0;
    std::optional<ForkClaim> fork_claim;  // the wallet's last, for the Sapling step
    bool full_check = false;  // no node check applied since the settings were set
    chain::Network network = chain::Network::Testnet;
};

struct TransparentFetch {
    std::vector<UsedWindowIndex> used;  // in window order (used_window_addresses)
    std::vector<std::string> txids;     // of the wallet's addresses, then of unspent outputs
    std::vector<NodeUtxo> utxos;        // in the node's order
    std::vector<TxInfo> txs;            // the raw transactions fetched now
    std::uint32_t height = 0;           // the node tip that bounded the queries
};

// A part of the fetch that may not have run: none, its result, or its error.
template <class T>
using FetchPart = std::optional<std::expected<T, WalletError>>;

struct SyncFetch {
    SaplingState sapling;  // the plan's copy as the Sapling step left it
    FetchPart<SyncStepResult> sapling_step;
    std::expected<NodeStatus, WalletError> node = std::unexpected(WalletError::internal("node not checked"));
    RpcConfig rpc;  // the settings that were used
    FetchPart<TransparentFetch> transparent;
    std::uint64_t sapling_generation = 0;
};

struct SyncOutcome {
    bool has_scan_tip = false;
    std::uint32_t scanned = 0;  // the scan tip's height; 0 without one
    std::uint32_t node_tip = 0;
    std::uint32_t new_addresses = 0;  // issued because the window found history
    std::uint32_t utxo_count = 0;
    // Node known, scan tip and transparent height at the node tip, the
    // Sapling step caught up, and no address issued by this pass.
    bool caught_up = false;
    // The scan reached a height that no pass had reached since the wallet
    // was opened, rescanned or pointed at another node, or the pass ended on
    // the node's first fork claim since then (the next pass rolls it back).
    // Only such a pass is worth following at once: whatever the node claims,
    // in any order or cycle, it gets no more quick passes than that.
    bool progressed = false;

    // The scan has not reached the node tip: the next pass has blocks to do.
    bool blocks_remain() const noexcept { return !has_scan_tip || scanned < node_tip; }

    bool operator==(const SyncOutcome&) const = default;
};

// Phase 1, under the wallet lock. Checks the node settings, and fills the
// address cache with the look-ahead addresses it derives.
[[nodiscard]] std::expected<SyncPlan, WalletError> prepare_sync(Wallet& wallet);

// Phase 2, without any lock. Never fails as a whole: the failures of its
// parts travel inside the SyncFetch. The budget bounds the Sapling step only.
[[nodiscard]] SyncFetch fetch_sync_data(SyncPlan plan, std::chrono::steady_clock::duration budget);

// Phase 3, under the wallet lock. Refuses a fetch made with other node
// settings; otherwise stores the node status first, then merges the rest.
// A fetch planned before a rescan brings back neither its transparent nor
// its Sapling part. The transparent height stored is never above the height
// that the fetch's own Sapling step reached, so a tip the node cannot back
// with blocks leaves nothing behind. Pending transactions are dropped once
// mined at or below the synced height, or once past their expiry height.
// Errors of the transparent part and of the Sapling step are returned after
// everything else was applied and saved; when the node lies too far below
// the transparent height, the Sapling step's error comes first, since the
// step held the node's chain against the blocks the wallet stored.
[[nodiscard]] std::expected<SyncOutcome, WalletError> apply_sync_results(Wallet& wallet, SyncFetch fetch);

// Runs the three phases (10 s of scanning per cycle) until the wallet is
// caught up; gives up after three cycles in a row that changed nothing.
[[nodiscard]] std::expected<SyncOutcome, WalletError> sync_until_caught_up(Wallet& wallet);

// Replaces the node settings and saves. Other settings than before forget
// the node status and ask the next sync for the full node check.
[[nodiscard]] std::expected<void, WalletError> set_node_config(Wallet& wallet, RpcConfig config);

}  // namespace wallet
