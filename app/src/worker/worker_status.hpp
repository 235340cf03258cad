#pragma once
// How one worker pass changes the worker status: the node facts the wallet
// stored, and the outcome of apply (success, or a refusal sorted by variant).

#include <chrono>
#include <cstdint>
#include <optional>

#include "app/src/state/state_records.hpp"
#include "wallet/src/error.hpp"
#include "wallet/src/rpc/chain_check.hpp"

namespace app {

// The node tip of the last successful pass, and when it was seen.
struct TipReference {
    std::uint32_t tip = 0;
    std::chrono::steady_clock::time_point at;
};

// Copies the wallet's stored node facts, when it has any.
void take_node_facts(WorkerStatus& status, const std::optional<wallet::NodeStatus>& node);

// A successful apply: reachable, no problem; advancing_fast when the tip rose
// by 3 or more within 60 s of the reference, which then moves to this tip.
void note_synced(WorkerStatus& status, std::uint32_t node_tip, std::optional<TipReference>& reference,
                 std::chrono::steady_clock::time_point now);

// A refused apply, sorted by the error's variant. The tip reference and
// advancing_fast stay.
void note_sync_error(WorkerStatus& status, const wallet::WalletError& error);

}  // namespace app
