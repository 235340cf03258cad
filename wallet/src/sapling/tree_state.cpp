/*
 * Asks a node for its Sapling commitment tree and roots after a block and turns the JSON answers
 * into wallet values or errors. A tree query runs from tree_state_call through the client to
 * node_tree_state, and that reading half also works alone on an answer already at hand. Nothing is
 * compared here: a caller sets root_text of its own tree against a node's root and takes one of
 * the mismatch errors when they differ.
 */
#include "wallet/src/sapling/tree_state.hpp"

#include <algorithm>
#include <string_view>

#include "chain_protocol/src/value/txid.hpp"
#include "wallet/src/sapling/scan_state.hpp"

namespace wallet {

namespace {

// The string at answer.sapling.commitments.<name>, if there is one.
std::optional<std::string> commitments_text(const json::Value& answer, std::string_view name)
{
    // Each step looks only inside what the step before found, so a missing level ends as no text.
    auto sapling = answer.find("sapling");
    auto commitments = sapling ? sapling->find("commitments") : std::nullopt;
    auto member = commitments ? commitments->find(name) : std::nullopt;
    return member ? member->string() : std::nullopt;
}

}  // namespace

RpcCall tree_state_call(std::uint32_t height)
{
    return RpcCall{"z_gettreestate", rpc_params(std::to_string(height))};
}

std::expected<protocol::sapling::CommitmentTree, WalletError> node_sapling_tree(const json::Value& answer,
                                                                               std::uint32_t height)
{
    // Only a missing or non-string member gets the default; an empty string is passed on to
    // tree_from_hex as it stands.
    auto tree = tree_from_hex(commitments_text(answer, "finalState").value_or("000000"));
    if (!tree) return std::unexpected(WalletError::internal("z_gettreestate " + std::to_string(height) + ": bad sapling tree"));
    return std::move(*tree);
}

std::expected<NodeTreeState, WalletError> node_tree_state(const json::Value& answer, std::uint32_t height)
{
    auto tree = node_sapling_tree(answer, height);
    if (!tree) return std::unexpected(tree.error());
    // A missing hash is no error, and the height is the caller's, not one read from the answer.
    auto hash = answer.find("hash");
    return NodeTreeState{height, hash ? hash->string() : std::nullopt, std::move(*tree)};
}

std::expected<NodeTreeState, WalletError> ask_tree_state(RpcClient& client, std::uint32_t height)
{
    const RpcCall asked = tree_state_call(height);
    auto answer = client.call(asked.method, asked.params);
    if (!answer) return std::unexpected(answer.error());
    return node_tree_state(*answer, height);
}

std::optional<std::string> node_final_root(const json::Value& answer)
{
    return commitments_text(answer, "finalRoot");
}

std::expected<std::optional<std::string>, WalletError> block_sapling_root(RpcClient& client, std::uint32_t height)
{
    auto block = client.call("getblock", rpc_params(std::to_string(height), 1));
    if (!block) return std::unexpected(block.error());
    auto member = block->find("finalsaplingroot");
    auto root = member ? member->string() : std::nullopt;
    // An empty string counts as all zeros, because all_of holds for an empty range. Returning
    // nullopt is a success that holds no root, so a caller tests first for an error and then for a
    // value.
    if (!root || std::all_of(root->begin(), root->end(), [](char c) { return c == '0'; })) return std::nullopt;
    return root;
}

std::string root_text(const protocol::sapling::CommitmentTree& tree)
{
    return chain::txid_hex(tree.root());
}

WalletError tree_root_mismatch(std::uint32_t height, const std::string& node_root)
{
    return WalletError::internal("tree root mismatch at " + std::to_string(height) + ": node " + node_root);
}

WalletError stored_tree_mismatch(std::uint32_t height, const std::string& node_root)
{
    return WalletError::internal(tree_root_mismatch(height, node_root).text() + std::string(RESCAN_GUIDANCE));
}

}  // namespace wallet
