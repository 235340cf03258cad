/*
 * Folds the result of one sync pass into the worker status. Node facts are copied apart from the
 * outcome, which goes either to note_synced or to note_sync_error. An error changes only the
 * fields it bears on, so a wrong_chain or problem text outlives later errors of other kinds until
 * a success clears it.
 */
#include "app/src/worker/worker_status.hpp"

namespace app {

namespace {

constexpr std::uint32_t FAST_RISE = 3;
constexpr std::chrono::seconds FAST_WINDOW{60};

}  // namespace

void take_node_facts(WorkerStatus& status, const std::optional<wallet::NodeStatus>& node)
{
    // Without a record the earlier facts stay.
    if (!node) return;
    status.node_tip = node->blocks;
    status.node_peers = node->peers;
    status.node_health = node->health;
}

void note_synced(WorkerStatus& status, std::uint32_t node_tip, std::optional<TipReference>& reference,
                 std::chrono::steady_clock::time_point now)
{
    status.reachable = true;
    status.node_busy = false;
    status.wrong_chain.reset();
    status.problem.reset();
    // Compared before the reference moves below. From tip 100, 103 after 59.9 s counts, as the
    // cast cuts to 59; after 60 s it does not. Widening keeps the sum from wrapping.
    status.advancing_fast = reference && std::uint64_t{node_tip} >= std::uint64_t{reference->tip} + FAST_RISE &&
                            std::chrono::duration_cast<std::chrono::seconds>(now - reference->at) < FAST_WINDOW;
    reference = TipReference{node_tip, now};
}

void note_sync_error(WorkerStatus& status, const wallet::WalletError& error)
{
    using wallet::WalletErrorKind;
    switch (error.kind()) {
    case WalletErrorKind::NodeUnreachable:
    case WalletErrorKind::InvalidNodeUrl:
    case WalletErrorKind::NonLoopbackRpc:
        status.reachable = false;
        status.node_busy = false;
        return;
    // Busy says nothing new about reachability, so that field keeps its value.
    case WalletErrorKind::NodeBusy:
        status.node_busy = true;
        return;
    case WalletErrorKind::NodeNetworkMismatch:
        status.reachable = true;
        status.wrong_chain = error.text();
        return;
    default:
        // NotSynced included: the node answered (it is behind this wallet),
        // so it is not shown as offline.
        status.reachable = true;
        status.node_busy = false;
        status.problem = error.display();
        return;
    }
}

}  // namespace app
