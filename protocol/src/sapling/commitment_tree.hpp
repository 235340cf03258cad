#pragma once
// The Sapling note-commitment tree as the node keeps it: an incremental
// Merkle tree (the frontier of its newest leaves), incremental witnesses of
// single leaves, and their Merkle paths, with the node's legacy serialised
// forms (the form of the tree-state answer and of the wallet's stored trees
// and witnesses).
//
// The depth and the node hash are a MerkleHashing value, so that the same code
// serves the depth-32 Sapling tree and small trees in tests.
//
// Tree form:    left (0 | 1 node), right (0 | 1 node), CompactSize n, n x (0 | 1 node)
// Witness form: tree form, CompactSize m, m x node, cursor (0 | 1 tree form)
// Readers are strict: bad presence bytes, non-canonical nodes, too many
// parents, shapes the node never writes and witnesses whose parts disagree
// are refused. Bytes after the last field are not examined.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "protocol/src/encoding/byte_reader.hpp"
#include "protocol/src/error.hpp"

namespace protocol::parallel {
class ThreadPool;
}

namespace protocol::sapling {

// A tree node: 32 bytes, the little-endian canonical encoding of an element
// of the Jubjub base field. A leaf is a note commitment's u-coordinate.
using MerkleNode = std::array<std::uint8_t, 32>;

// True when the bytes encode a value below the Jubjub base-field modulus.
bool is_canonical_node(const MerkleNode& node) noexcept;

class MerkleHashing {
public:
    // Hash of two children at `layer` (0 when both are leaves).
    using Combine = MerkleNode (*)(std::size_t layer, const MerkleNode& left, const MerkleNode& right);

    MerkleHashing(std::size_t depth, Combine combine, const MerkleNode& empty_leaf);

    std::size_t depth() const noexcept { return m_depth; }
    MerkleNode combine(std::size_t layer, const MerkleNode& left, const MerkleNode& right) const
    {
        return m_combine(layer, left, right);
    }
    // Root of an empty subtree of the given height (0 = the empty leaf), up to depth().
    const MerkleNode& empty_root(std::size_t height) const { return m_empty.at(height); }
    // True when both combine nodes with the same hash (whatever their depths).
    bool same_hash(const MerkleHashing& other) const noexcept { return m_combine == other.m_combine; }

private:
    std::size_t m_depth;
    Combine m_combine;
    std::vector<MerkleNode> m_empty;
};

inline constexpr std::size_t SAPLING_TREE_DEPTH = 32;

// node_cache.hpp
class NodeCache;
class AppendHashing;

// The chain's note-commitment tree: depth 32, MerkleCRH^Sapling, empty leaf
// I2LEBSP_256(1) (defined with the hash in merkle_hash.cpp).
const MerkleHashing& sapling_hashing();

struct MerklePath {
    std::vector<MerkleNode> siblings;  // from the leaf's sibling up to the root's children
    std::uint64_t position = 0;        // the leaf's index

    // The root that the path and the leaf give.
    MerkleNode root(const MerkleNode& leaf, const MerkleHashing& hashing) const;
    // The node's form: CompactSize depth, depth x (CompactSize 32, node) root side first,
    // position as u64 little-endian.
    std::vector<std::uint8_t> serialize() const;
};

class CommitmentTree {
public:
    explicit CommitmentTree(const MerkleHashing& hashing = sapling_hashing()) : m_hashing(&hashing) {}

    // Fails when the tree already holds 2^depth leaves.
    Result<void> append(const MerkleNode& leaf);
    // The same, taking each node hash from the cache when it holds it.
    Result<void> append(const MerkleNode& leaf, const NodeCache& cache);

    MerkleNode root() const;
    std::uint64_t size() const noexcept;
    bool empty() const noexcept { return !m_left; }
    bool is_full() const noexcept;
    // The newest leaf, none for an empty tree.
    std::optional<MerkleNode> last() const noexcept;

    std::vector<std::uint8_t> serialize() const;
    void write(std::vector<std::uint8_t>& out) const;
    // Reads one tree form; bytes after it are ignored.
    static Result<CommitmentTree> parse(std::span<const std::uint8_t> bytes,
                                        const MerkleHashing& hashing = sapling_hashing());
    static Result<CommitmentTree> read(encoding::ByteReader& in, const MerkleHashing& hashing = sapling_hashing());

    const MerkleHashing& hashing() const noexcept { return *m_hashing; }
    // The same leaves: the same nodes in every place, whether or not empty
    // parent places trail (a form some nodes write).
    bool operator==(const CommitmentTree& other) const;

private:
    friend class IncrementalWitness;
    friend class AppendHashing;

    template <class Combine>
    Result<void> append_with(const MerkleNode& leaf, const Combine& combine);
    // Root at `depth` levels, empty places filled from `fillers` first, then
    // with empty roots.
    MerkleNode root_at(std::size_t depth, std::span<const MerkleNode> fillers) const;
    template <class Combine>
    MerkleNode root_at_with(std::size_t depth, std::span<const MerkleNode> fillers, const Combine& combine) const;
    bool is_complete(std::size_t depth) const noexcept;
    // The height of the next empty place in this tree after skipping `skip` of them.
    std::size_t next_depth(std::size_t skip) const noexcept;
    Result<void> check_shape(std::size_t depth) const;

    const MerkleHashing* m_hashing;
    std::optional<MerkleNode> m_left;
    std::optional<MerkleNode> m_right;
    std::vector<std::optional<MerkleNode>> m_parents;
};

// The witness of one leaf: the tree as it stood when that leaf was appended,
// the subtree roots completed to its right since then, and the partly filled
// subtree (cursor) that will give the next of them.
class IncrementalWitness {
public:
    // The witness of the tree's newest leaf; none for an empty tree.
    static std::optional<IncrementalWitness> for_newest_leaf(const CommitmentTree& tree);

    // Adds the next leaf of the tree; fails when the tree is full.
    Result<void> append(const MerkleNode& leaf);
    // The same, taking each node hash from the cache when it holds it.
    Result<void> append(const MerkleNode& leaf, const NodeCache& cache);

    MerkleNode root() const;
    MerklePath path() const;
    std::uint64_t position() const noexcept { return m_tree.size() - 1; }
    MerkleNode leaf() const noexcept { return *m_tree.last(); }

    std::vector<std::uint8_t> serialize() const;
    static Result<IncrementalWitness> parse(std::span<const std::uint8_t> bytes,
                                            const MerkleHashing& hashing = sapling_hashing());
    static Result<IncrementalWitness> read(encoding::ByteReader& in,
                                           const MerkleHashing& hashing = sapling_hashing());

    bool operator==(const IncrementalWitness& other) const
    {
        return m_tree == other.m_tree && m_filled == other.m_filled && m_cursor == other.m_cursor;
    }

private:
    explicit IncrementalWitness(CommitmentTree tree) : m_tree(std::move(tree)) {}
    template <class Combine>
    Result<void> append_with(const MerkleNode& leaf, const Combine& combine);
    std::vector<MerkleNode> partial_path() const;

    CommitmentTree m_tree;
    std::vector<MerkleNode> m_filled;
    std::optional<CommitmentTree> m_cursor;
    std::size_t m_cursor_depth = 0;
};

}  // namespace protocol::sapling
