#include "wallet/src/sapling/block_scan.hpp"

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <string>
#include <vector>

#include "chain_protocol/src/value/txid.hpp"
#include "protocol/src/sapling/node_cache.hpp"
#include "wallet/src/rpc/methods.hpp"
#include "wallet/src/sapling/tree_state.hpp"
#include "wallet/src/sapling/tx_info.hpp"

namespace wallet {

namespace ps = protocol::sapling;

namespace {

// The display txid, made once per transaction and only when it is needed.
class LazyTxid {
public:
    explicit LazyTxid(const chain::Hash32& bytes) : m_bytes(bytes) {}
    const std::string& get()
    {
        if (!m_hex) m_hex = chain::txid_hex(m_bytes);
        return *m_hex;
    }

private:
    const chain::Hash32& m_bytes;
    std::optional<std::string> m_hex;
};

NoteRec note_record(const ps::DecryptedNote& found, std::string txid, std::uint32_t index, std::uint32_t height,
                    bool internal, const ps::Bytes32& nullifier)
{
    NoteRec rec;
    rec.txid = std::move(txid);
    rec.output_index = index;
    rec.height = height;
    rec.value = found.note.value();
    rec.internal = internal;
    rec.recipient = chain::to_hex(found.note.recipient().to_bytes());
    std::array<std::uint8_t, 33> rseed{};
    rseed[0] = found.note.rseed().lead;
    std::copy(found.note.rseed().bytes.begin(), found.note.rseed().bytes.end(), rseed.begin() + 1);
    rec.rseed = chain::to_hex(rseed);
    rec.nullifier = chain::to_hex(nullifier);
    rec.memo = chain::to_hex(found.memo);
    return rec;
}

}  // namespace

ScanKeys ScanKeys::prepare(const ps::DiversifiableFullViewingKey& external)
{
    const ps::DiversifiableFullViewingKey internal = external.derive_internal();
    return ScanKeys{
        external,
        {std::pair{ps::Scope::External, ps::PreparedIncomingViewingKey(external.ivk())},
         std::pair{ps::Scope::Internal, ps::PreparedIncomingViewingKey(internal.ivk())}},
        {std::pair{ps::Scope::External, external.fvk().nk_bytes()},
         std::pair{ps::Scope::Internal, internal.fvk().nk_bytes()}},
    };
}

namespace {

// Both keys' trial decryptions of one output, or what they threw. Found
// notes are rare, and a batch of blocks has many outputs: only they take
// room.
struct OutputTrials {
    std::unique_ptr<ps::DecryptedNote> external;
    std::unique_ptr<ps::DecryptedNote> internal;
    std::exception_ptr failure;
};

// Outputs decrypted by one task at least: a batch of them shares its
// inversions.
constexpr std::size_t OUTPUTS_PER_TASK = 16;

// Trial-decrypts the outputs with both keys into trials; nothing thrown
// leaves it.
void decrypt_outputs(std::span<const ps::OutputView> views, const ScanKeys& keys, const TrialDecryption& decrypt,
                     std::span<OutputTrials> trials)
{
    try {
        // Both keys at once: the work that depends on the outputs alone is shared.
        const ps::PreparedIncomingViewingKey* both[] = {&keys.ivks[0].second, &keys.ivks[1].second};
        auto found = decrypt ? decrypt(both, views) : ps::try_note_decryption(both, views, ps::Zip212::Enforced);
        for (std::size_t i = 0; i < views.size(); ++i) {
            if (found[0][i]) trials[i].external = std::make_unique<ps::DecryptedNote>(std::move(*found[0][i]));
            if (found[1][i]) trials[i].internal = std::make_unique<ps::DecryptedNote>(std::move(*found[1][i]));
        }
    } catch (...) {
        for (OutputTrials& trial : trials) trial.failure = std::current_exception();
    }
}

// The outputs' trials with both keys and the node hashes of appending their
// commitments to the tree, the tree's hashing parts and the outputs spread
// together over the pool.
struct Worked {
    std::vector<OutputTrials> trials;
    ps::NodeCache nodes;
};

Worked work_ahead(std::span<const ps::OutputView> views, std::span<const ps::MerkleNode> cmus,
                  const ps::CommitmentTree& tree, const ScanKeys& keys, const TrialDecryption& decrypt,
                  protocol::parallel::ThreadPool& pool)
{
    Worked worked;
    worked.trials.resize(views.size());
    ps::AppendHashing hashing(tree, cmus);
    const std::size_t per_task =
        std::max(OUTPUTS_PER_TASK, (views.size() + 8 * pool.threads() - 1) / (8 * pool.threads()));
    const std::size_t decrypt_tasks = (views.size() + per_task - 1) / per_task;
    // The hashing parts first: the upper levels wait for all of them.
    pool.run(hashing.parts() + decrypt_tasks, [&](std::size_t task) {
        if (task < hashing.parts()) {
            hashing.hash_part(task);
            return;
        }
        const std::size_t begin = (task - hashing.parts()) * per_task;
        const std::size_t count = std::min(per_task, views.size() - begin);
        decrypt_outputs(views.subspan(begin, count), keys, decrypt, std::span(worked.trials).subspan(begin, count));
    });
    worked.nodes = hashing.finish(pool);
    return worked;
}

void add_outputs(const ParsedBlock& block, std::vector<ps::OutputView>& views, std::vector<ps::MerkleNode>& cmus)
{
    for (const protocol::tx::ReadTx& read : block.txs) {
        if (!read.tx.sapling) continue;
        for (const auto& output : read.tx.sapling->outputs) {
            views.push_back(ps::output_view(output));
            cmus.push_back(output.cmu);
        }
    }
}

// A block's transactions applied with its outputs' trials made beforehand
// (one entry per Sapling output, in block order) and node hashes from the
// cache.
std::expected<void, WalletError> apply_block(ScanWork& work, const ParsedBlock& block,
                                             std::span<OutputTrials> trials, const ps::NodeCache& nodes,
                                             std::uint32_t height, chain::Network network, const ScanKeys& keys,
                                             std::uint64_t& new_notes)
{
    for (const OutputTrials& trial : trials)
        if (trial.failure) std::rethrow_exception(trial.failure);

    // A block is applied whole or not at all: the one failure that could
    // come halfway through (a full tree, and with it full witnesses) is
    // found before anything changes.
    if (trials.size() > (std::uint64_t{1} << work.tree.hashing().depth()) - work.tree.size()) {
        return std::unexpected(WalletError::internal("tree full"));
    }

    std::size_t next_trial = 0;
    for (const protocol::tx::ReadTx& read : block.txs) {
        if (!read.tx.sapling) continue;
        const protocol::tx::SaplingBundle& bundle = *read.tx.sapling;
        LazyTxid txid(read.txid);
        bool ours = false;

        for (const auto& spend : bundle.spends) {
            const std::string nullifier = chain::to_hex(spend.nullifier);
            for (std::size_t i = 0; i < work.notes.size(); ++i) {
                NoteRec& note = work.notes[i];
                if (note.spent_in || note.nullifier != nullifier) continue;
                note.spent_in = txid.get();
                note.spent_height = height;
                if (i < work.witnesses.size()) work.witnesses[i].reset();
                ours = true;
            }
        }

        // The internal key only matters where the external one found nothing.
        for (std::size_t index = 0; index < bundle.outputs.size(); ++index) {
            OutputTrials& trial = trials[next_trial++];
            const ps::MerkleNode& cmu = bundle.outputs[index].cmu;
            if (!work.tree.append(cmu, nodes)) return std::unexpected(WalletError::internal("tree full"));
            for (auto& witness : work.witnesses) {
                if (witness && !witness->append(cmu, nodes))
                    return std::unexpected(WalletError::internal("witness full"));
            }
            std::size_t scope = 0;
            const ps::DecryptedNote* found = nullptr;
            if (trial.external && trial.external->note.rseed().lead == ps::LEAD_BYTE_RSEED) {
                found = trial.external.get();
            } else if (trial.internal && trial.internal->note.rseed().lead == ps::LEAD_BYTE_RSEED) {
                found = trial.internal.get();
                scope = 1;
            }
            if (!found) continue;

            const std::uint64_t position = work.tree.size() - 1;
            auto witness = ps::IncrementalWitness::for_newest_leaf(work.tree);
            if (!witness) return std::unexpected(WalletError::internal("witness"));
            const ps::Bytes32 nullifier = found->note.nullifier(keys.nks[scope].second, position);
            work.notes.push_back(note_record(*found, txid.get(), static_cast<std::uint32_t>(index), height,
                                             keys.ivks[scope].first == ps::Scope::Internal, nullifier));
            // Keep the lists parallel even when the caller's witnesses were short.
            work.witnesses.resize(work.notes.size() - 1);
            work.witnesses.push_back(std::move(*witness));
            ++new_notes;
            ours = true;
        }

        if (ours) work.new_txs.push_back(tx_info_from(network, read, height, block.time, keys.key));
    }
    work.height = height;
    work.block_hash = block.hash;
    return {};
}

// The blocks of one batch made ready ahead of applying them: read and held
// against their Merkle roots, every output of the leading blocks that
// continue the work's chain trial-decrypted and the node hashes of their
// commitments computed, all over the pool. Applying them in order has
// exactly the effects of scanning them one by one; only the work is done
// earlier and side by side.
struct ReadyBatch {
    std::vector<std::expected<ParsedBlock, WalletError>> blocks;
    // Per block that reads: why its transactions are not the ones its header
    // names, if they are not.
    std::vector<std::optional<WalletError>> refusals;
    std::vector<std::exception_ptr> read_failures;
    std::size_t prepared = 0;  // the leading blocks whose outputs are below
    std::vector<ps::MerkleNode> cmus;  // their note commitments, in block order
    std::vector<OutputTrials> trials;
    std::vector<std::size_t> first_trial;  // per prepared block, and one past the last
    ps::NodeCache nodes;
};

// Internal "getblock <h>: merkle root mismatch" when the transactions do not
// give the header's Merkle root, "getblock <h>: duplicate transaction" when
// they list one transaction twice; none when they are the block's.
std::optional<WalletError> refusal_of(const ParsedBlock& block, std::uint32_t height)
{
    const std::string at = "getblock " + std::to_string(height) + ": ";
    if (!transactions_match_merkle_root(block)) return WalletError::internal(at + "merkle root mismatch");
    if (lists_a_transaction_twice(block)) return WalletError::internal(at + "duplicate transaction");
    return std::nullopt;
}

ReadyBatch prepare_batch(const std::vector<RawBlock>& raws, const ScanWork& work, const ScanRun& run,
                         protocol::parallel::ThreadPool& pool)
{
    ReadyBatch ready;
    ready.blocks.resize(raws.size(), std::unexpected(WalletError::internal("short block")));
    ready.refusals.resize(raws.size());
    ready.read_failures.resize(raws.size());
    pool.run(raws.size(), [&](std::size_t i) {
        try {
            ready.blocks[i] = parse_block(raws[i].bytes);
            if (ready.blocks[i]) ready.refusals[i] = refusal_of(*ready.blocks[i], raws[i].height);
        } catch (...) {
            ready.read_failures[i] = std::current_exception();
        }
    });

    std::vector<ps::OutputView> views;
    const std::string* chain_hash = &work.block_hash;
    ready.first_trial.push_back(0);
    for (; ready.prepared < raws.size(); ++ready.prepared) {
        const auto& block = ready.blocks[ready.prepared];
        if (ready.read_failures[ready.prepared] || !block || block->prev_hash != *chain_hash ||
            ready.refusals[ready.prepared])
            break;
        add_outputs(*block, views, ready.cmus);
        ready.first_trial.push_back(views.size());
        chain_hash = &block->hash;
    }
    Worked worked = work_ahead(views, ready.cmus, work.tree, *run.keys, run.decrypt, pool);
    ready.trials = std::move(worked.trials);
    ready.nodes = std::move(worked.nodes);
    return ready;
}

// The link check: whether the node's chain, asked now, no longer holds the
// block of `hash` at `height`. Without a client to ask, it is taken as gone.
std::expected<bool, WalletError> node_dropped(std::uint32_t height, const std::string& hash, const ScanRun& run)
{
    if (!run.client) return true;
    auto holds = node_holds_block(*run.client, height, hash);
    if (!holds) return std::unexpected(holds.error());
    return !*holds;
}

WalletError does_not_follow(std::uint32_t height)
{
    return WalletError::internal("getblock " + std::to_string(height) + ": does not follow block " +
                                 std::to_string(height - 1));
}

// Every end of a scan at a fork comes here: the node's chain moved under the
// scan above the work's last block, from `height` on at the latest. The scan
// ends (success) and reports the fork, claimed against the work's last
// block; what it applied stays, and the next step's checkpoint match finds
// the fork and rolls back. The node's very fork claimed again against this
// very block when the previous step ended is `refusal` instead, the node's
// error.
std::expected<void, WalletError> fork_below(const ScanWork& work, std::uint32_t height, WalletError refusal,
                                            const ScanRun& run)
{
    ForkClaim claim{height, work.block_hash};
    if (run.earlier_fork == claim) return std::unexpected(std::move(refusal));
    if (run.fork) *run.fork = std::move(claim);
    return {};
}

// A block at `height` that does not follow the work's last block: a fork when
// the node's block before it is no longer the one scanned (the chain changed
// between the node's answers), otherwise the node's error.
std::expected<void, WalletError> not_following(const ScanWork& work, std::uint32_t height, const ScanRun& run)
{
    auto dropped = node_dropped(height - 1, work.block_hash, run);
    if (!dropped) return std::unexpected(dropped.error());
    if (*dropped) return fork_below(work, height, does_not_follow(height), run);
    return std::unexpected(does_not_follow(height));
}

// The node's chain holds the blocks, yet its tree after them is not the one
// they give. When the node's tree for the work's own last block differs
// from the work's as well, it is the wallet's tree that is not the node's
// (it came from another node's chain), and only a rescan helps; otherwise
// the node's answers contradict each other: the node's error.
WalletError tree_disagrees(const ScanWork& work, const NodeTreeState& node, const ScanRun& run)
{
    WalletError mismatch = tree_root_mismatch(node.height, root_text(node.tree));
    if (!run.client) return mismatch;
    auto before = ask_tree_state(*run.client, work.height);
    if (!before || (before->hash && *before->hash != work.block_hash) || before->tree == work.tree) return mismatch;
    return stored_tree_mismatch(work.height, root_text(before->tree));
}

// The tree after the batch's prepared blocks, applied to a copy, against the
// node's tree after the last of them, before anything of the batch takes
// effect: the tree state asked with the batch when every block was
// prepared, else one asked now for the last prepared block. A tree of
// another block than the one given is a fork when the node's chain no
// longer holds the given block. True when the scan ends at that fork.
std::expected<bool, WalletError> check_prepared_tree(const ScanWork& work, const ReadyBatch& ready,
                                                     const BlockBatch& batch, const ScanRun& run)
{
    const std::uint32_t height = batch.blocks[ready.prepared - 1].height;
    const std::string& hash = ready.blocks[ready.prepared - 1]->hash;
    std::optional<NodeTreeState> asked;
    if (ready.prepared < batch.blocks.size() || !batch.tree) {
        if (!run.client)
            return std::unexpected(WalletError::internal("z_gettreestate " + std::to_string(height) + ": no node to ask"));
        auto now = ask_tree_state(*run.client, height);
        if (!now) return std::unexpected(now.error());
        asked = std::move(*now);
    }
    const NodeTreeState& node = asked ? *asked : *batch.tree;

    ps::CommitmentTree after = work.tree;
    for (const ps::MerkleNode& cmu : ready.cmus)
        if (!after.append(cmu, ready.nodes)) return std::unexpected(WalletError::internal("tree full"));
    if (after == node.tree) return false;
    if (!node.hash || *node.hash != hash) {
        auto dropped = node_dropped(height, hash, run);
        if (!dropped) return std::unexpected(dropped.error());
        if (*dropped) {
            auto forked = fork_below(work, work.height + 1, tree_root_mismatch(height, root_text(node.tree)), run);
            if (!forked) return std::unexpected(forked.error());
            return true;
        }
    }
    return std::unexpected(tree_disagrees(work, node, run));
}

}  // namespace

std::expected<void, WalletError> scan_block(ScanWork& work, const ParsedBlock& block, std::uint32_t height,
                                            chain::Network network, const ScanKeys& keys, std::uint64_t& new_notes)
{
    protocol::parallel::ThreadPool here(1);
    std::vector<ps::OutputView> views;
    std::vector<ps::MerkleNode> cmus;
    add_outputs(block, views, cmus);
    Worked worked = work_ahead(views, cmus, work.tree, keys, {}, here);
    return apply_block(work, block, worked.trials, worked.nodes, height, network, keys, new_notes);
}

std::expected<void, WalletError> scan_blocks(BlockReceiver& receiver, ScanWork& work, const ScanRun& run)
{
    std::optional<protocol::parallel::ThreadPool> own;
    protocol::parallel::ThreadPool& pool = run.pool ? *run.pool : own.emplace(1);
    while (auto message = receiver.receive()) {
        if (auto* error = std::get_if<WalletError>(&*message)) return std::unexpected(std::move(*error));
        const BlockBatch& batch = std::get<BlockBatch>(*message);
        const std::vector<RawBlock>& raws = batch.blocks;
        ReadyBatch ready = prepare_batch(raws, work, run, pool);
        if (run.tree_check == BatchTreeCheck::On && ready.prepared > 0) {
            auto forked = check_prepared_tree(work, ready, batch, run);
            if (!forked) return std::unexpected(forked.error());
            if (*forked) return {};
        }
        for (std::size_t i = 0; i < raws.size(); ++i) {
            const RawBlock& raw = raws[i];
            if (ready.read_failures[i]) std::rethrow_exception(ready.read_failures[i]);
            auto& block = ready.blocks[i];
            if (!block) return std::unexpected(block.error());
            if (block->prev_hash != work.block_hash) return not_following(work, raw.height, run);
            if (ready.refusals[i]) return std::unexpected(*ready.refusals[i]);
            // Every block that gets here continues the chain, and so was
            // prepared and held against the node's tree.
            const std::span<OutputTrials> trials(ready.trials.begin() + ready.first_trial[i],
                                                 ready.trials.begin() + ready.first_trial[i + 1]);
            auto scanned = apply_block(work, *block, trials, ready.nodes, raw.height, run.network, *run.keys,
                                       *run.new_notes);
            if (!scanned) return scanned;
            run.progress->store_scanned(raw.height);
            if (raw.height >= run.checkpoint_threshold) save_checkpoint(work, *run.state);
            if (raw.height < run.node_tip && run.budget && run.now() - run.start >= *run.budget) return {};
        }
    }
    return {};
}

std::expected<void, WalletError> scan_with_fetcher(RpcClient& client, ScanWork& work, const ScanRun& run,
                                                   std::uint32_t first)
{
    std::atomic<bool> stop{false};
    std::exception_ptr fetcher_failure;
    auto channel = make_block_channel();
    std::thread fetcher([&, sender = std::move(channel.sender)]() mutable {
        try {
            fetch_blocks(std::move(sender), stop, client, first, run.node_tip, run.tree_check);
        } catch (...) {
            fetcher_failure = std::current_exception();
        }
    });
    std::expected<void, WalletError> result;
    std::optional<protocol::parallel::ThreadPool> own_pool;
    ScanRun with_pool = run;
    if (!with_pool.pool) with_pool.pool = &own_pool.emplace(protocol::parallel::ThreadPool::usable_cores());
    {
        // The receiver is dropped before the join, also when the scan throws,
        // so that a fetcher waiting to send ends.
        struct Joiner {
            std::thread& thread;
            ~Joiner()
            {
                if (thread.joinable()) thread.join();
            }
        } joiner{fetcher};
        BlockReceiver receiver = std::move(channel.receiver);
        if (!with_pool.client) with_pool.client = &client;
        result = scan_blocks(receiver, work, with_pool);
        stop.store(true, std::memory_order_relaxed);
    }
    if (fetcher_failure) throw std::runtime_error("a scoped thread panicked");
    return result;
}

}  // namespace wallet
