#pragma once
// What the node states about the Sapling note-commitment tree after a block:
// its tree state (z_gettreestate) and the block's own Sapling root (getblock
// with verbosity 1). The scan holds its tree against them; a tree the node
// states badly, or one that differs from the scan's, is the node's error.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "protocol/src/sapling/commitment_tree.hpp"
#include "wallet/src/error.hpp"
#include "wallet/src/json/value.hpp"
#include "wallet/src/rpc/client.hpp"

namespace wallet {

// z_gettreestate ["<height>"]: the node's trees after the block.
RpcCall tree_state_call(std::uint32_t height);

// What a tree-state answer states about one height: the Sapling tree after
// the block, and the block's hash (the answer's "hash") when it gives one.
struct NodeTreeState {
    std::uint32_t height = 0;
    std::optional<std::string> hash;
    protocol::sapling::CommitmentTree tree = protocol::sapling::CommitmentTree();
};

// The Sapling tree of a tree-state answer, read from the text at
// /sapling/commitments/finalState ("000000", the empty tree, when it is
// missing or no string). A text that does not read gives Internal
// "z_gettreestate <height>: bad sapling tree".
[[nodiscard]] std::expected<protocol::sapling::CommitmentTree, WalletError> node_sapling_tree(const json::Value& answer,
                                                                                             std::uint32_t height);

// The tree and the block hash of a tree-state answer for the height; a tree
// that does not read as with node_sapling_tree.
[[nodiscard]] std::expected<NodeTreeState, WalletError> node_tree_state(const json::Value& answer,
                                                                       std::uint32_t height);

// z_gettreestate for one height, read with node_tree_state; a failed call is
// returned as it is.
[[nodiscard]] std::expected<NodeTreeState, WalletError> ask_tree_state(RpcClient& client, std::uint32_t height);

// The answer's /sapling/commitments/finalRoot, when it is a string.
std::optional<std::string> node_final_root(const json::Value& answer);

// The "finalsaplingroot" of getblock ["<height>", 1], when the node gives one
// other than the null root of a block before Sapling. A failed call is
// returned as it is.
[[nodiscard]] std::expected<std::optional<std::string>, WalletError> block_sapling_root(RpcClient& client,
                                                                                       std::uint32_t height);

// The root of a tree as the node writes roots: its bytes reversed, in hex.
std::string root_text(const protocol::sapling::CommitmentTree& tree);

// Internal "tree root mismatch at <height>: node <node's root>".
WalletError tree_root_mismatch(std::uint32_t height, const std::string& node_root);

// The same text followed by "; rescan from the birthday": the tree that the
// wallet stored for the height is not the node's, and only a rescan takes
// the wallet off it.
WalletError stored_tree_mismatch(std::uint32_t height, const std::string& node_root);

}  // namespace wallet
