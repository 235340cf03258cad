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

    bool operator==(const SyncStepResult&) const = default;
};

using StepClock = std::function<std::chrono::steady_clock::time_point()>;

// Changes the state copy in place; whatever the result, the copy holds every
// checkpoint written before the step ended, each of a tree the node stated
// for its height. The scan works side by side on the pool's threads; without
// a pool, on one thread per processor that the calling thread may use.
// Without a trial decryption, the protocol library's.
[[nodiscard]] std::expected<SyncStepResult, WalletError> sync_sapling_step(
    SaplingState& state, chain::Network network, const protocol::sapling::DiversifiableFullViewingKey& key,
    RpcClient& client, std::uint32_t node_tip, ScanProgress& progress,
    std::optional<std::chrono::steady_clock::duration> budget, StepClock now = {},
    protocol::parallel::ThreadPool* pool = nullptr, TrialDecryption decrypt = {});

}  // namespace wallet
