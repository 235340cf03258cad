/*
 * Converts stored Sapling records to protocol objects and back, and moves a sync step's working
 * set into the wallet's state. A step starts from the trees and witnesses read here and ends in
 * save_checkpoint, which turns them into text again and makes them the tip. Older tips queue up in
 * history, newest at the back, for a rollback to take.
 */
#include "wallet/src/sapling/scan_state.hpp"

#include <iterator>
#include <utility>

#include "wallet/src/records/hex_forms.hpp"

namespace wallet {

namespace ps = protocol::sapling;

std::expected<std::array<std::uint8_t, 32>, WalletError> tree_anchor(const SaplingState& state)
{
    if (!state.tip) return std::unexpected(WalletError::internal("not scanned"));
    auto tree = tree_from_hex(state.tip->tree);
    if (!tree) return std::unexpected(tree.error());
    return tree->root();
}

std::expected<ps::CommitmentTree, WalletError> tree_from_hex(std::string_view hex)
{
    return parse_stored_tree(hex, ps::sapling_hashing());
}

std::string frontier_hex(const ps::CommitmentTree& tree)
{
    return stored_tree_hex(tree);
}

std::expected<ps::Note, WalletError> note_from_record(const NoteRec& note)
{
    auto recipient = parse_stored_recipient(note.recipient);
    if (!recipient) return std::unexpected(recipient.error());
    auto rseed = parse_stored_rseed(note.rseed);
    if (!rseed) return std::unexpected(rseed.error());
    auto made = ps::Note::from_parts(*recipient, note.value, ps::Rseed(rseed->kind, rseed->bytes));
    // parse_stored_rseed has already refused what from_parts would refuse.
    if (!made) return std::unexpected(WalletError::corrupt_wallet_file("sapling note rseed"));
    return std::move(*made);
}

std::expected<ps::IncrementalWitness, WalletError> witness_from_record(const NoteRec& note)
{
    return parse_stored_witness(note.witness, ps::sapling_hashing());
}

std::vector<std::optional<ps::IncrementalWitness>> witnesses_for_notes(const std::vector<NoteRec>& notes)
{
    std::vector<std::optional<ps::IncrementalWitness>> out;
    out.reserve(notes.size());
    for (const NoteRec& note : notes) {
        std::optional<ps::IncrementalWitness> witness;
        if (!note.spent_in) {
            if (auto read = witness_from_record(note)) witness = std::move(*read);
        }
        // Pushed even when empty, to keep the indexes in step with notes: of three notes with the
        // second spent, the result is witness, none, witness.
        out.push_back(std::move(witness));
    }
    return out;
}

void save_checkpoint(ScanWork& work, SaplingState& state)
{
    const std::size_t both = std::min(work.notes.size(), work.witnesses.size());
    for (std::size_t i = 0; i < both; ++i) {
        // A note without a live witness keeps the text it had. This must run before the notes are
        // copied into the point below, or the checkpoint would carry old witnesses.
        if (work.witnesses[i]) work.notes[i].witness = stored_witness_hex(*work.witnesses[i]);
    }
    ScanPoint point;
    point.height = work.height;
    point.block_hash = work.block_hash;
    point.tree = frontier_hex(work.tree);
    point.notes = work.notes;

    if (state.tip) state.history.push_back(std::move(*state.tip));
    state.tip = std::move(point);
    while (state.history.size() > MAX_HISTORY) state.history.pop_front();

    for (TxInfo& tx : work.new_txs) {
        // The key is copied out first because the record, txid included, is moved into the map.
        std::string key = tx.txid;
        state.txs.insert_or_assign(std::move(key), std::move(tx));
    }
    work.new_txs.clear();
    // Tells the caller that nothing is left to save at this height.
    work.checkpoint_height = work.height;
}

void drop_txs_above(TxMap& txs, std::uint32_t height)
{
    // With height 100 a record at 101 goes and one at 100 stays; a record without a height is
    // kept.
    std::erase_if(txs, [height](const auto& entry) { return entry.second.height && *entry.second.height > height; });
}

}  // namespace wallet
