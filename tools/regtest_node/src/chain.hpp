#pragma once
// The node's active chain: the blocks from the genesis to the tip, and what
// follows from them: the unspent transparent outputs, the spent Sapling
// nullifiers, the Sapling note-commitment tree after every block (and so the
// anchors a spend may use), where each transaction lies, and the address
// index (transactions and unspent outputs by output script).
//
// Blocks are added at the tip; taking blocks off the tip rebuilds the
// derived state from the blocks that stay, which keeps undo simple on the
// small chains this node serves.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "protocol/src/sapling/commitment_tree.hpp"
#include "protocol/src/transaction/transaction.hpp"

namespace regtest {

using protocol::tx::Hash32;

struct TxRecord {
    protocol::tx::Transaction tx;
    Hash32 txid{};
    std::vector<std::uint8_t> bytes;
};

struct BlockRecord {
    std::vector<std::uint8_t> bytes;  // the raw block
    Hash32 hash{};
    Hash32 prev_hash{};
    std::uint32_t time = 0;
    // Every transaction, coinbase first; empty for block 0, whose version 1
    // coinbase is kept only in the bytes (it pays nothing).
    std::vector<TxRecord> txs;
    // A block of foreign Sapling outputs for load: its outputs carry no valid
    // proofs and nothing it holds was validated.
    bool load = false;
};

struct Coin {
    protocol::tx::TxOut out;
    std::uint32_t height = 0;
    bool coinbase = false;
};

struct OutPointLess {
    bool operator()(const protocol::tx::OutPoint& a, const protocol::tx::OutPoint& b) const
    {
        return a.txid != b.txid ? a.txid < b.txid : a.index < b.index;
    }
};

using CoinMap = std::map<protocol::tx::OutPoint, Coin, OutPointLess>;

struct TxPlace {
    std::uint32_t height = 0;
    std::size_t index = 0;
};

class Chain {
public:
    // The chain that holds only the genesis block.
    Chain();

    std::uint32_t tip_height() const noexcept { return static_cast<std::uint32_t>(m_blocks.size() - 1); }
    const BlockRecord& block(std::uint32_t height) const { return m_blocks.at(height); }
    const BlockRecord& tip() const { return m_blocks.back(); }
    std::optional<std::uint32_t> height_of(const Hash32& block_hash) const;

    // The tree after the block at that height.
    const protocol::sapling::CommitmentTree& tree_at(std::uint32_t height) const { return m_trees.at(height); }
    // That tree's root, hashed once when the block was added, as a node keeps
    // it with the block.
    const protocol::sapling::MerkleNode& root_at(std::uint32_t height) const { return m_roots.at(height); }
    // Whether the root is that of the tree after some block of the chain.
    bool is_anchor(const protocol::sapling::MerkleNode& root) const { return m_anchors.contains(root); }

    const Coin* coin(const protocol::tx::OutPoint& outpoint) const;
    bool nullifier_spent(const protocol::tx::Bytes32& nullifier) const { return m_nullifiers.contains(nullifier); }
    std::optional<TxPlace> find_tx(const Hash32& txid) const;
    const TxRecord& tx_at(const TxPlace& place) const { return m_blocks.at(place.height).txs.at(place.index); }

    // The transactions that pay to or spend from the script, in chain order,
    // each once, with their heights.
    std::vector<std::pair<std::uint32_t, Hash32>> script_txids(const std::vector<std::uint8_t>& script) const;
    // The script's unspent outputs in the order they were made.
    std::vector<std::pair<protocol::tx::OutPoint, Coin>> script_utxos(const std::vector<std::uint8_t>& script) const;

    // Adds a block at the tip. Fails, changing nothing, when it does not
    // follow the tip, spends an output that is not there, or overfills the
    // note-commitment tree.
    [[nodiscard]] std::expected<void, std::string> connect(BlockRecord block);

    // Takes every block above the height off the chain; returns them, lowest first.
    std::vector<BlockRecord> disconnect_above(std::uint32_t height);

private:
    struct ScriptIndex {
        std::vector<std::pair<std::uint32_t, Hash32>> txids;
        std::vector<protocol::tx::OutPoint> outputs;  // in order made; spent ones are skipped when read
    };

    struct Derived {
        CoinMap coins;
        std::set<protocol::tx::Bytes32> nullifiers;
        std::map<Hash32, TxPlace> txs;
        std::map<std::vector<std::uint8_t>, ScriptIndex> scripts;
    };

    // The changes a block makes, checked before any is applied.
    [[nodiscard]] std::expected<void, std::string> apply(const BlockRecord& block, std::uint32_t height);
    void rebuild();

    std::vector<BlockRecord> m_blocks;
    std::map<Hash32, std::uint32_t> m_heights;
    std::vector<protocol::sapling::CommitmentTree> m_trees;
    std::vector<protocol::sapling::MerkleNode> m_roots;  // parallel to m_trees
    std::set<protocol::sapling::MerkleNode> m_anchors;
    CoinMap m_coins;
    std::set<protocol::tx::Bytes32> m_nullifiers;
    std::map<Hash32, TxPlace> m_txs;
    std::map<std::vector<std::uint8_t>, ScriptIndex> m_scripts;
};

// The block's header and transactions read back into a BlockRecord (block
// 0 keeps no transactions). Fails for bytes that are not a block.
[[nodiscard]] std::expected<BlockRecord, std::string> block_record_from_bytes(std::vector<std::uint8_t> bytes,
                                                                              bool load);

}  // namespace regtest
