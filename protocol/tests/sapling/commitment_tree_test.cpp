// The Sapling tree, witnesses and paths against the node's published test
// tree (depth 4, Sapling hash) and against mainnet's first Sapling blocks.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "protocol/src/sapling/commitment_tree.hpp"
#include "protocol/src/sapling/merkle_hash.hpp"
#include "tests/support/testdata.hpp"

using namespace protocol::sapling;
using testsupport::from_hex;
using testsupport::to_hex;

namespace {

std::vector<std::string> strings(const char* file)
{
    return nlohmann::json::parse(testsupport::read_testdata(file)).get<std::vector<std::string>>();
}

MerkleNode node(const std::string& hex)
{
    const auto b = from_hex(hex);
    MerkleNode n;
    std::copy(b.begin(), b.end(), n.begin());
    return n;
}

}  // namespace

TEST(SaplingCommitmentTree, EmptyRootsMatchTheNode)
{
    const auto empty = strings("zcashd/merkle_roots_empty_sapling.json");
    const auto& h = sapling_hashing();
    for (std::size_t i = 0; i <= SAPLING_TREE_DEPTH; ++i) EXPECT_EQ(to_hex(h.empty_root(i)), empty.at(i)) << i;
    EXPECT_EQ(to_hex(CommitmentTree(h).root()), empty.at(32));
}

TEST(SaplingCommitmentTree, DepthFourTreeMatchesTheNodeAfterEveryAppend)
{
    const auto commitments = strings("zcashd/merkle_commitments_sapling.json");
    const auto roots = strings("zcashd/merkle_roots_sapling.json");
    const auto trees = strings("zcashd/merkle_serialization_sapling.json");
    const auto witness_forms = strings("zcashd/merkle_witness_serialization_sapling.json");
    const auto paths = strings("zcashd/merkle_path_sapling.json");
    const MerkleHashing h = sapling_hashing_of_depth(4);

    CommitmentTree tree(h);
    // The node's test witnesses the tree before each append, so its first
    // witness is one of the empty tree: ours start after the first leaf and
    // are compared from the second entry of each round on.
    std::vector<IncrementalWitness> witnesses;
    std::size_t witness_i = 0, path_i = 0;
    for (std::size_t i = 0; i < 16; ++i) {
        auto cm = from_hex(commitments[i]);
        std::reverse(cm.begin(), cm.end());  // the file holds them in display order
        MerkleNode leaf;
        std::copy(cm.begin(), cm.end(), leaf.begin());
        ASSERT_TRUE(tree.append(leaf));
        for (auto& w : witnesses) ASSERT_TRUE(w.append(leaf));
        EXPECT_EQ(to_hex(tree.root()), roots[i]) << i;
        EXPECT_EQ(to_hex(tree.serialize()), trees[i]) << i;

        ++witness_i;  // the empty tree's witness
        for (const auto& w : witnesses) {
            EXPECT_EQ(to_hex(w.path().serialize()), paths.at(path_i++)) << i;
            EXPECT_EQ(to_hex(w.serialize()), witness_forms.at(witness_i++)) << i;
            EXPECT_EQ(w.root(), tree.root());
        }
        witnesses.push_back(*IncrementalWitness::for_newest_leaf(tree));
    }
    EXPECT_EQ(witness_i, witness_forms.size());
    EXPECT_EQ(path_i, paths.size());
    EXPECT_FALSE(tree.append(MerkleNode{}));
}

TEST(SaplingCommitmentTree, MainnetBlocksGiveTheirSaplingRoots)
{
    const auto manifest = nlohmann::json::parse(testsupport::read_testdata("chain/blocks_manifest.json"));
    CommitmentTree tree(sapling_hashing());
    for (const auto& block : manifest.at("blocks")) {
        const auto height = block.at("height").get<int>();
        if (block.at("network") != "mainnet" || (height != 419201 && height != 419202)) continue;
        for (const auto& tx : block.at("transactions"))
            for (const auto& cmu : tx.at("sapling_cmus")) ASSERT_TRUE(tree.append(node(cmu.get<std::string>())));
        EXPECT_EQ(to_hex(tree.root()), block.at("hash_final_sapling_root_or_block_commitments_raw").get<std::string>())
            << height;
        if (height == 419201) {
            std::string state = testsupport::read_testdata("chain/sapling-treestate-main-0-419-201.txt");
            while (!state.empty() && std::isspace(static_cast<unsigned char>(state.back()))) state.pop_back();
            auto read = CommitmentTree::parse(from_hex(state), sapling_hashing());
            ASSERT_TRUE(read);
            EXPECT_EQ(read->root(), tree.root());
            EXPECT_EQ(read->size(), 5u);
        }
    }
    EXPECT_EQ(tree.size(), 7u);
}
