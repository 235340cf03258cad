#include "wallet/src/sapling/block_scan.hpp"

#include <exception>
#include <optional>
#include <stdexcept>
#include <thread>
#include <string>
#include <vector>

#include "chain_protocol/src/value/txid.hpp"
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

std::expected<void, WalletError> scan_block(ScanWork& work, const ParsedBlock& block, std::uint32_t height,
                                            chain::Network network, const ScanKeys& keys, std::uint64_t& new_notes)
{
    // A block is applied whole or not at all: the one failure that could
    // come halfway through (a full tree, and with it full witnesses) is
    // found before anything changes.
    std::uint64_t outputs = 0;
    for (const protocol::tx::ReadTx& read : block.txs) outputs += read.tx.sapling_output_count();
    if (outputs > (std::uint64_t{1} << work.tree.hashing().depth()) - work.tree.size()) {
        return std::unexpected(WalletError::internal("tree full"));
    }

    std::vector<ps::OutputView> views;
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

        // Trial decryption does not depend on the tree, so each key tries all
        // outputs of the transaction at once (sharing work); the internal key
        // only matters where the external one found nothing.
        views.clear();
        for (const auto& output : bundle.outputs) views.push_back(ps::output_view(output));
        auto external = ps::try_note_decryption(keys.ivks[0].second, views, ps::Zip212::Enforced);
        std::vector<std::optional<ps::DecryptedNote>> internal;
        if (!views.empty()) internal = ps::try_note_decryption(keys.ivks[1].second, views, ps::Zip212::Enforced);

        for (std::size_t index = 0; index < bundle.outputs.size(); ++index) {
            const ps::MerkleNode& cmu = bundle.outputs[index].cmu;
            if (!work.tree.append(cmu)) return std::unexpected(WalletError::internal("tree full"));
            for (auto& witness : work.witnesses) {
                if (witness && !witness->append(cmu)) return std::unexpected(WalletError::internal("witness full"));
            }
            std::size_t scope = 0;
            const ps::DecryptedNote* found = nullptr;
            if (external[index] && external[index]->note.rseed().lead == ps::LEAD_BYTE_RSEED) {
                found = &*external[index];
            } else if (internal[index] && internal[index]->note.rseed().lead == ps::LEAD_BYTE_RSEED) {
                found = &*internal[index];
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

std::expected<void, WalletError> scan_blocks(BlockReceiver& receiver, ScanWork& work, const ScanRun& run)
{
    while (auto message = receiver.receive()) {
        if (auto* error = std::get_if<WalletError>(&*message)) return std::unexpected(std::move(*error));
        for (const RawBlock& raw : std::get<std::vector<RawBlock>>(*message)) {
            auto block = parse_block(raw.bytes);
            if (!block) return std::unexpected(block.error());
            if (block->prev_hash != work.block_hash) return {};
            auto scanned = scan_block(work, *block, raw.height, run.network, *run.keys, *run.new_notes);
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
            fetch_blocks(std::move(sender), stop, client, first, run.node_tip);
        } catch (...) {
            fetcher_failure = std::current_exception();
        }
    });
    std::expected<void, WalletError> result;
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
        result = scan_blocks(receiver, work, run);
        stop.store(true, std::memory_order_relaxed);
    }
    if (fetcher_failure) throw std::runtime_error("a scoped thread panicked");
    return result;
}

}  // namespace wallet
