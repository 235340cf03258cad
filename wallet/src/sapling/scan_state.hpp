#pragma once
// What the Sapling scan keeps between blocks and between steps: the shared
// progress counters, the working set of one sync step, the checkpoints it
// writes into the SaplingState, and the conversions of stored trees, notes
// and witnesses back into protocol objects.

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/src/sapling/commitment_tree.hpp"
#include "protocol/src/sapling/note.hpp"
#include "wallet/src/error.hpp"
#include "wallet/src/records/sapling_records.hpp"

namespace wallet {

// Blocks that a reorganisation may reach back.
inline constexpr std::uint32_t REORG_WINDOW = 20;
// Ends the text of an error that only a rescan mends: the wallet holds
// blocks or a tree that the node's chain does not.
inline constexpr std::string_view RESCAN_GUIDANCE = "; rescan from the birthday";
// The most checkpoints that SaplingState::history keeps.
inline constexpr std::size_t MAX_HISTORY = 21;

// Counters read by the application without the wallet lock. Relaxed: no
// other data is published through them.
struct ScanProgress {
    std::atomic<std::uint32_t> scanned{0};
    std::atomic<std::uint32_t> target{0};

    std::uint32_t load_scanned() const noexcept { return scanned.load(std::memory_order_relaxed); }
    std::uint32_t load_target() const noexcept { return target.load(std::memory_order_relaxed); }
    void store_scanned(std::uint32_t height) noexcept { scanned.store(height, std::memory_order_relaxed); }
    void store_target(std::uint32_t height) noexcept { target.store(height, std::memory_order_relaxed); }
};

// The working set of one sync step; never stored. notes and witnesses are
// parallel: witnesses[i] belongs to notes[i] (none for a spent note or one
// whose stored witness did not read).
struct ScanWork {
    protocol::sapling::CommitmentTree tree;
    std::vector<NoteRec> notes;
    std::vector<std::optional<protocol::sapling::IncrementalWitness>> witnesses;
    std::vector<TxInfo> new_txs;
    std::uint32_t height = 0;
    std::string block_hash;
    std::uint32_t checkpoint_height = 0;
};

// A fork that the node claimed under the scan, against the scanned block
// `below_hash` at height - 1: the block it gave at `height` did not follow
// that block, and its block at height - 1 was another one; or the blocks it
// gave from `height` on were no longer its own when asked about their tree.
struct ForkClaim {
    std::uint32_t height = 0;
    std::string below_hash;

    bool operator==(const ForkClaim&) const = default;
};

// The anchor of the scanned tip's tree; Internal "not scanned" without a tip.
[[nodiscard]] std::expected<std::array<std::uint8_t, 32>, WalletError> tree_anchor(const SaplingState& state);

// Stored tree text to tree; any failure is CorruptWalletFile "sapling note
// tree". Bytes after the tree are ignored.
[[nodiscard]] std::expected<protocol::sapling::CommitmentTree, WalletError> tree_from_hex(std::string_view hex);
std::string frontier_hex(const protocol::sapling::CommitmentTree& tree);

// CorruptWalletFile "sapling note recipient" / "sapling note rseed".
[[nodiscard]] std::expected<protocol::sapling::Note, WalletError> note_from_record(const NoteRec& note);
// CorruptWalletFile "sapling note witness", also for the empty text of a note
// that no checkpoint has written yet.
[[nodiscard]] std::expected<protocol::sapling::IncrementalWitness, WalletError> witness_from_record(const NoteRec& note);
// One witness per note; spent notes and unreadable witnesses give none.
std::vector<std::optional<protocol::sapling::IncrementalWitness>> witnesses_for_notes(const std::vector<NoteRec>& notes);

// Writes the work's state as the new tip: witnesses into the notes, the old
// tip into history (at most MAX_HISTORY kept), new_txs into txs.
void save_checkpoint(ScanWork& work, SaplingState& state);

// Drops every record whose height is present and above the given height.
void drop_txs_above(TxMap& txs, std::uint32_t height);

}  // namespace wallet
