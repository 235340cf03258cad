// Appends that take their node hashes from a cache computed ahead, level by
// level and over threads, against plain appends one leaf at a time: the trees
// and witnesses must come out byte for byte the same, and with the cache the
// appends hash nothing themselves.

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "protocol/src/encoding/byte_reader.hpp"
#include "protocol/src/parallel/thread_pool.hpp"
#include "protocol/src/sapling/commitment_tree.hpp"
#include "protocol/src/sapling/merkle_hash.hpp"
#include "protocol/src/sapling/node_cache.hpp"
#include "protocol/tests/support/toy_tree.hpp"
#include "tests/support/testdata.hpp"

using namespace protocol::sapling;
using protocol::parallel::ThreadPool;
using tree_test::leaf;

namespace {

std::atomic<std::size_t> g_hashes{0};

MerkleNode counted_combine(std::size_t layer, const MerkleNode& l, const MerkleNode& r)
{
    g_hashes.fetch_add(1, std::memory_order_relaxed);
    return tree_test::toy_combine(layer, l, r);
}

// A tree and the witnesses of some of its leaves, grown the way a scan
// grows them: every leaf reaches the tree and every witness, and the leaves
// whose index is a multiple of `every` get a witness of their own.
struct Grown {
    CommitmentTree tree;
    std::vector<IncrementalWitness> witnesses;
    bool operator==(const Grown&) const = default;
};

// Plain appends, one leaf after another: the reference.
std::size_t grow_plain(Grown& g, std::uint32_t first, std::uint32_t count, std::uint32_t every)
{
    std::size_t appended = 0;
    for (std::uint32_t i = first; i < first + count; ++i) {
        if (!g.tree.append(leaf(i))) break;
        for (auto& w : g.witnesses) EXPECT_TRUE(w.append(leaf(i)));
        if (i % every == 0) g.witnesses.push_back(*IncrementalWitness::for_newest_leaf(g.tree));
        ++appended;
    }
    return appended;
}

std::size_t grow_cached(Grown& g, std::uint32_t first, std::uint32_t count, std::uint32_t every, ThreadPool& pool)
{
    std::vector<MerkleNode> leaves;
    for (std::uint32_t i = first; i < first + count; ++i) leaves.push_back(leaf(i));
    const NodeCache cache = precompute_appends(g.tree, leaves, pool);
    g_hashes = 0;  // from here on, every hash is one the cache missed
    std::size_t appended = 0;
    for (std::uint32_t i = first; i < first + count; ++i) {
        if (!g.tree.append(leaf(i), cache)) break;
        for (auto& w : g.witnesses) EXPECT_TRUE(w.append(leaf(i), cache));
        if (i % every == 0) g.witnesses.push_back(*IncrementalWitness::for_newest_leaf(g.tree));
        ++appended;
    }
    return appended;
}

std::vector<std::string> forms(const Grown& g)
{
    std::vector<std::string> out{testsupport::to_hex(g.tree.serialize())};
    for (const auto& w : g.witnesses) out.push_back(testsupport::to_hex(w.serialize()));
    return out;
}

// The tree written with one more empty parent slot at its end, as some
// nodes write their trees, and read back.
CommitmentTree with_trailing_empty_parent(const CommitmentTree& tree)
{
    const auto bytes = tree.serialize();
    protocol::encoding::ByteReader in(bytes);
    std::vector<std::uint8_t> out;
    for (int side = 0; side < 2; ++side) {
        const auto present = *in.byte();
        out.push_back(present);
        if (present) {
            const auto node = *in.array<32>();
            out.insert(out.end(), node.begin(), node.end());
        }
    }
    const auto count = *in.compact_size();
    protocol::encoding::write_compact_size(out, count + 1);
    out.insert(out.end(), bytes.end() - static_cast<std::ptrdiff_t>(in.remaining()), bytes.end());
    out.push_back(0);
    return *CommitmentTree::parse(out, tree.hashing());
}

}  // namespace

TEST(NodeCache, CachedAppendsMatchPlainAppendsAndHashNothing)
{
    static const MerkleHashing hashing(6, counted_combine, leaf(0xffff));  // 64 leaves
    ThreadPool one(1), four(4);
    const std::vector<std::uint32_t> starts = {0, 1, 2, 3, 4, 5, 8, 13, 31, 32, 33, 47, 62, 63};
    const std::vector<std::uint32_t> runs = {1, 2, 3, 4, 7, 16, 40, 70};
    const std::vector<std::uint32_t> witness_every = {1, 5};
    for (const bool trailing : {false, true}) {
        for (const std::uint32_t start : starts) {
            for (const std::uint32_t run : runs) {
                for (const std::uint32_t every : witness_every) {
                    SCOPED_TRACE(testing::Message() << "start " << start << " run " << run << " every " << every
                                                    << (trailing ? " trailing slot" : ""));
                    Grown before{CommitmentTree(hashing), {}};
                    grow_plain(before, 0, start, every);
                    if (trailing && !before.tree.empty() && start < 32)
                        before.tree = with_trailing_empty_parent(before.tree);
                    Grown plain = before;
                    const std::size_t appended = grow_plain(plain, start, run, every);
                    EXPECT_EQ(appended, std::min<std::size_t>(run, 64 - start));
                    for (ThreadPool* pool : {&one, &four}) {
                        Grown cached = before;
                        const NodeCache ahead = precompute_appends(cached.tree, {}, *pool);
                        EXPECT_EQ(ahead.size(), 0u);
                        const std::size_t cached_appended = grow_cached(cached, start, run, every, *pool);
                        EXPECT_EQ(cached_appended, appended);
                        EXPECT_EQ(forms(cached), forms(plain));
                        EXPECT_TRUE(cached == plain);
                        EXPECT_EQ(g_hashes.load(), 0u);  // the tree's and witnesses' hashes all came from the cache
                    }
                }
            }
        }
    }
}

TEST(NodeCache, ATreeWithATrailingEmptyParentIsTheSameTree)
{
    static const MerkleHashing hashing(6, counted_combine, leaf(0xffff));
    for (const std::uint32_t size : {1u, 2u, 3u, 5u, 13u}) {
        SCOPED_TRACE(size);
        Grown grown{CommitmentTree(hashing), {}};
        grow_plain(grown, 0, size, 1);
        const CommitmentTree trailing = with_trailing_empty_parent(grown.tree);
        EXPECT_NE(trailing.serialize(), grown.tree.serialize());
        EXPECT_TRUE(trailing == grown.tree);
        EXPECT_TRUE(grown.tree == trailing);
        CommitmentTree longer = grown.tree;
        ASSERT_TRUE(longer.append(leaf(99)));
        EXPECT_FALSE(trailing == longer);
        EXPECT_FALSE(longer == trailing);
    }
}

TEST(NodeCache, AnEmptyCacheStillGivesTheSameTrees)
{
    static const MerkleHashing hashing(6, counted_combine, leaf(0xffff));
    std::vector<MerkleNode> leaves;
    for (std::uint32_t i = 11; i < 40; ++i) leaves.push_back(leaf(i));
    // A short cache (none at all) still gives the same trees.
    Grown plain{CommitmentTree(hashing), {}};
    grow_plain(plain, 0, 11, 3);
    Grown uncached = plain;
    const NodeCache nothing;
    for (const auto& l : leaves) {
        ASSERT_TRUE(plain.tree.append(l));
        ASSERT_TRUE(uncached.tree.append(l, nothing));
        for (std::size_t i = 0; i < plain.witnesses.size(); ++i) {
            ASSERT_TRUE(plain.witnesses[i].append(l));
            ASSERT_TRUE(uncached.witnesses[i].append(l, nothing));
        }
    }
    EXPECT_EQ(forms(uncached), forms(plain));
}

TEST(NodeCache, SaplingTreeFromTheNodesTreeStateGivesTheSameFrontierAndWitnesses)
{
    std::string state = testsupport::read_testdata("chain/sapling-treestate-main-0-419-201.txt");
    while (!state.empty() && std::isspace(static_cast<unsigned char>(state.back()))) state.pop_back();
    const auto tree = CommitmentTree::parse(testsupport::from_hex(state), sapling_hashing());
    ASSERT_TRUE(tree);
    ThreadPool four(4);
    Grown plain{*tree, {*IncrementalWitness::for_newest_leaf(*tree)}};
    Grown cached = plain;
    grow_plain(plain, 100, 37, 9);
    grow_cached(cached, 100, 37, 9, four);
    EXPECT_EQ(forms(cached), forms(plain));
    for (const auto& w : cached.witnesses) EXPECT_EQ(w.root(), cached.tree.root());
}
