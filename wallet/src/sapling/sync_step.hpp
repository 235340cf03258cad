#pragma once
// One bounded step of the Sapling sync: the first checkpoint from the node's
// tree state at the birthday, the match of the stored checkpoints against the
// node's chain (rolling back over a reorganisation), then the scan of the
// following blocks.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>

#include "chain_protocol/src/value/network.hpp"
#include "protocol/src/parallel/thread_pool.hpp"
#include "protocol/src/sapling/keys.hpp"
#include "wallet/src/error.hpp"
#include "wallet/src/records/sapling_records.hpp"
#include "wallet/src/rpc/client.hpp"
#include "wallet/src/sapling/block_scan.hpp"
#include "wallet/src/sapling/scan_state.hpp"

namespace wallet {

struct SyncStepResult {
    std::optional<std::uint32_t> reorg_from;  // the stored tip's height at the first rollback
    std::uint32_t scanned_to = 0;
    std::uint32_t new_notes = 0;
    bool caught_up = false;
    // The node's chain moved under the scan: the fork it ended at, which
    // the next step finds and rolls back.
    std::optional<ForkClaim> fork = std::nullopt;

    bool operator==(const SyncStepResult&) const = default;
};

using StepClock = std::function<std::chrono::steady_clock::time_point()>;

// Changes the state copy in place; whatever the result, the copy holds every
// checkpoint written before the step ended, each from a batch whose tree the
// node stated after its last block. The scan works side by side on the
// pool's threads; without a pool, on one thread per processor that the
// calling thread may use. Without a trial decryption, the protocol
// library's. `earlier_fork` is the fork that the previous step reported: the
// same fork claimed again against the same scanned block ends the scan with
// the node's error. The batch tree check is off only where its cost is
// measured.
//
// A stored tip more than REORG_WINDOW blocks above the node tip is refused
// with NotSynced (node_behind_wallet) while nothing tells the wallet's
// blocks from a node that is behind; when the node has another block at the
// height of the newest checkpoint at or below its tip, the node's chain does
// not hold the wallet's blocks, and the step rolls back as over any
// reorganisation.
[[nodiscard]] std::expected<SyncStepResult, WalletError> sync_sapling_step(
    SaplingState& state, chain::Network network, const protocol::sapling::DiversifiableFullViewingKey& key,
    RpcClient& client, std::uint32_t node_tip, ScanProgress& progress,
    std::optional<std::chrono::steady_clock::duration> budget, StepClock now = {},
    protocol::parallel::ThreadPool* pool = nullptr, TrialDecryption decrypt = {},
    std::optional<ForkClaim> earlier_fork = std::nullopt, BatchTreeCheck tree_check = BatchTreeCheck::On);

// NotSynced: the node at `node_tip` lies more than `window` blocks below the
// wallet's height. The text names both ways on: the node catching up, or a
// rescan when the wallet's blocks came from another node.
[[nodiscard]] WalletError node_behind_wallet(std::uint32_t node_tip, std::uint32_t window,
                                             std::uint32_t wallet_height);

}  // namespace wallet
