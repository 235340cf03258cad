/*
 * Brings the wallet's Sapling state forward against one node. A step makes the first checkpoint if
 * there is none, rolls back through history until the tip is a block the node holds, then scans on
 * from there in a separate working set. That set reaches the state only through save_checkpoint,
 * while rollbacks change the state at once. The node tip is fixed by the caller for the whole
 * step.
 */
#include "wallet/src/sapling/sync_step.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "wallet/src/rpc/methods.hpp"
#include "wallet/src/sapling/block_scan.hpp"
#include "wallet/src/sapling/tree_state.hpp"

namespace wallet {

namespace {

// The node's tree after the block before the birthday, held against the
// block's own Sapling root before it becomes the first checkpoint.
std::expected<void, WalletError> first_checkpoint(SaplingState& state, RpcClient& client)
{
    // The birthday must be at least 1, which sync_sapling_step ensures before calling; 0 would
    // wrap around to the largest height.
    const std::uint32_t start = state.birthday - 1;
    const RpcCall asked = tree_state_call(start);
    auto answer = client.call(asked.method, asked.params);
    if (!answer) return std::unexpected(answer.error());
    auto tree = node_sapling_tree(*answer, start);
    if (!tree) return std::unexpected(tree.error());
    const std::string root = root_text(*tree);
    if (const auto node_root = node_final_root(*answer); node_root && *node_root != root)
        return std::unexpected(tree_root_mismatch(start, *node_root));
    auto block_root = block_sapling_root(client, start);
    if (!block_root) return std::unexpected(block_root.error());
    // The outer value is the call's success, the inner one a root that may be absent; without a
    // root to compare, this check is passed over.
    if (*block_root && **block_root != root) return std::unexpected(tree_root_mismatch(start, **block_root));
    auto hash = get_block_hash(client, start);
    if (!hash) return std::unexpected(hash.error());
    // Set last, so a failure above leaves the state without a tip and the next step starts over
    // here.
    state.tip = ScanPoint{start, std::move(*hash), frontier_hex(*tree), {}};
    return {};
}

// Whether the node's chain may still hold the blocks of a tip above it:
// true when no checkpoint lies at or below the node tip (a node that is
// behind looks the same as one that never had these blocks), or when the
// newest such checkpoint's block is the node's.
std::expected<bool, WalletError> node_may_hold_wallet_blocks(const SaplingState& state, RpcClient& client,
                                                             std::uint32_t node_tip)
{
    // History runs from oldest to newest, so the search goes backwards: with checkpoints at 100,
    // 110 and 120 and a node tip of 115 it finds 110.
    auto below = std::find_if(state.history.rbegin(), state.history.rend(),
                              [&](const ScanPoint& point) { return point.height <= node_tip; });
    if (below == state.history.rend()) return true;
    return node_holds_block(client, below->height, below->block_hash);
}

}  // namespace

WalletError node_behind_wallet(std::uint32_t node_tip, std::uint32_t window, std::uint32_t wallet_height)
{
    return WalletError::not_synced("the node is at block " + std::to_string(node_tip) + ", more than " +
                                   std::to_string(window) + " blocks behind this wallet (block " +
                                   std::to_string(wallet_height) +
                                   "); wait for the node to catch up, or rescan if this wallet's blocks came "
                                   "from another node");
}

std::expected<SyncStepResult, WalletError> sync_sapling_step(
    SaplingState& state, chain::Network network, const protocol::sapling::DiversifiableFullViewingKey& key,
    RpcClient& client, std::uint32_t node_tip, ScanProgress& progress,
    std::optional<std::chrono::steady_clock::duration> budget, StepClock now, protocol::parallel::ThreadPool* pool,
    TrialDecryption decrypt, std::optional<ForkClaim> earlier_fork, BatchTreeCheck tree_check)
{
    if (!now) now = [] { return std::chrono::steady_clock::now(); };
    const auto start = now();
    progress.store_target(node_tip);

    // Widened to 64 bits so that adding 1 cannot wrap. With the node at 99 a birthday of 100
    // passes, since only block 99 is needed for the first checkpoint; 101 is refused.
    if (static_cast<std::uint64_t>(state.birthday) > static_cast<std::uint64_t>(node_tip) + 1) {
        return std::unexpected(WalletError::not_synced("the node is at block " + std::to_string(node_tip) +
                                                       ", before this wallet's first block " +
                                                       std::to_string(state.birthday)));
    }
    if (state.birthday < 1) state.birthday = 1;
    if (!state.tip) {
        if (auto made = first_checkpoint(state, client); !made) return std::unexpected(made.error());
    }
    // With the node at 100, a tip at 120 goes straight to the rollback below, while 121 first asks
    // whether the node is merely behind. If it is, the step ends with the checkpoints untouched;
    // if its chain is another one, the rollback goes ahead.
    if (static_cast<std::uint64_t>(state.tip->height) > static_cast<std::uint64_t>(node_tip) + REORG_WINDOW) {
        auto holds = node_may_hold_wallet_blocks(state, client, node_tip);
        if (!holds) return std::unexpected(holds.error());
        if (*holds) return std::unexpected(node_behind_wallet(node_tip, REORG_WINDOW, state.tip->height));
    }

    SyncStepResult result;
    while (true) {
        // A tip above the node's cannot be asked about and is rolled back unasked: with the node
        // at 102, a tip at 103 gives way to the newest checkpoint in history, which is then tested
        // in turn.
        if (state.tip->height <= node_tip) {
            auto holds = node_holds_block(client, state.tip->height, state.tip->block_hash);
            if (!holds) return std::unexpected(holds.error());
            if (*holds) break;
        }
        const std::uint32_t old_height = state.tip->height;
        if (state.history.empty()) {
            return std::unexpected(WalletError::internal("chain reorganized deeper than " +
                                                         std::to_string(REORG_WINDOW) + " blocks below height " +
                                                         std::to_string(old_height) + std::string(RESCAN_GUIDANCE)));
        }
        // Set once, so it keeps the height before the first rollback however many follow.
        if (!result.reorg_from) result.reorg_from = old_height;
        ScanPoint back = std::move(state.history.back());
        state.history.pop_back();
        drop_txs_above(state.txs, back.height);
        state.tip = std::move(back);
    }

    progress.store_scanned(state.tip->height);
    if (static_cast<std::uint64_t>(state.tip->height) + 1 > node_tip) {
        result.scanned_to = state.tip->height;
        result.caught_up = true;
        return result;
    }

    const ScanKeys keys = ScanKeys::prepare(key);
    // The subtraction is unsigned, so low tips are cut off at 0: 100 gives 80, 15 gives 0.
    const std::uint32_t threshold = node_tip < REORG_WINDOW ? 0 : node_tip - REORG_WINDOW;
    auto tree = tree_from_hex(state.tip->tree);
    if (!tree) return std::unexpected(tree.error());
    // The notes are copied, so the tip stays whole during the scan. Both heights start equal,
    // which means no checkpoint is due until the scan advances.
    ScanWork work{std::move(*tree), state.tip->notes, witnesses_for_notes(state.tip->notes), {},
                  state.tip->height, state.tip->block_hash, state.tip->height};

    std::uint64_t new_notes = 0;
    ScanRun run;
    run.network = network;
    run.keys = &keys;
    run.new_notes = &new_notes;
    run.progress = &progress;
    run.checkpoint_threshold = threshold;
    run.state = &state;
    run.node_tip = node_tip;
    run.budget = budget;
    run.start = start;
    run.now = now;
    run.pool = pool;
    run.decrypt = std::move(decrypt);
    run.earlier_fork = std::move(earlier_fork);
    run.fork = &result.fork;
    run.tree_check = tree_check;
    auto scanned = scan_with_fetcher(client, work, run, state.tip->height + 1);

    // Saved before the scan's outcome is looked at, so that blocks done before a failure need not
    // be scanned again. It must also come before the next line, because save_checkpoint raises
    // checkpoint_height to the height reached.
    if (work.checkpoint_height != work.height) save_checkpoint(work, state);
    result.scanned_to = work.checkpoint_height;
    result.new_notes = static_cast<std::uint32_t>(new_notes);
    result.caught_up = result.scanned_to == node_tip;
    if (!scanned) return std::unexpected(scanned.error());
    return result;
}

}  // namespace wallet
