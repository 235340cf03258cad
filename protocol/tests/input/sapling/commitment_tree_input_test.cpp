// Strict reading of serialised trees and witnesses from outside.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>

#include "protocol/src/hash/blake2.hpp"
#include "protocol/src/sapling/commitment_tree.hpp"
#include "tests/support/testdata.hpp"

using namespace protocol::sapling;
using testsupport::from_hex;
using testsupport::to_hex;

namespace {

MerkleNode plain_combine(std::size_t layer, const MerkleNode& l, const MerkleNode& r)
{
    std::array<std::uint8_t, 65> in{};
    in[0] = static_cast<std::uint8_t>(layer);
    std::copy(l.begin(), l.end(), in.begin() + 1);
    std::copy(r.begin(), r.end(), in.begin() + 33);
    MerkleNode out = protocol::hash::blake2s256_personal("readtest", in);
    out[31] &= 0x3f;
    return out;
}

const MerkleHashing& hashing(std::size_t depth)
{
    static const MerkleHashing four(4, plain_combine, MerkleNode{1});
    static const MerkleHashing deep(32, plain_combine, MerkleNode{1});
    return depth == 4 ? four : deep;
}

std::vector<std::string> strings(const char* file)
{
    return nlohmann::json::parse(testsupport::read_testdata(file)).get<std::vector<std::string>>();
}

const std::string NODE_A = std::string(62, '1') + "00";
const std::string NON_CANONICAL = std::string(64, 'f');
const std::string MODULUS = "01000000fffffffffe5bfeff02a4bd5305d8a10908d83933487d9d2953a7ed73";

}  // namespace

TEST(CommitmentTreeInput, NodeSerialisationsReadAndWriteBack)
{
    for (const auto& hex : strings("zcashd/merkle_serialization_sapling.json")) {
        auto tree = CommitmentTree::parse(from_hex(hex), hashing(4));
        ASSERT_TRUE(tree) << hex << ": " << tree.error().message;
        EXPECT_EQ(to_hex(tree->serialize()), hex);
    }
    std::size_t read = 0;
    for (const auto& hex : strings("zcashd/merkle_witness_serialization_sapling.json")) {
        // The node's test also witnesses the empty tree, which has no leaf to witness.
        if (hex.starts_with("000000")) {
            EXPECT_FALSE(IncrementalWitness::parse(from_hex(hex), hashing(4)));
            continue;
        }
        auto w = IncrementalWitness::parse(from_hex(hex), hashing(4));
        ASSERT_TRUE(w) << hex << ": " << w.error().message;
        EXPECT_EQ(to_hex(w->serialize()), hex);
        ++read;
    }
    EXPECT_GT(read, 100u);

    std::string state = testsupport::read_testdata("chain/sapling-treestate-main-0-419-201.txt");
    while (!state.empty() && (state.back() == '\n' || state.back() == '\r')) state.pop_back();
    auto tree = CommitmentTree::parse(from_hex(state), hashing(32));
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->size(), 5u);
    EXPECT_EQ(to_hex(tree->serialize()), state);
}

TEST(CommitmentTreeInput, MalformedTreesAreRefused)
{
    const std::string a = NODE_A;
    struct Case {
        std::string hex;
        bool ok;
    };
    std::string many_parents = "01" + a + "01" + a + "20";
    for (int i = 0; i < 32; ++i) many_parents += "01" + a;
    std::string max_parents = "01" + a + "01" + a + "1f";
    for (int i = 0; i < 31; ++i) max_parents += "01" + a;
    const Case cases[] = {
        {"000000", true},
        {"000000ffff", true},            // bytes after the tree are not examined
        {"01" + a + "0000", true},
        {"01" + a + "01" + a + "00", true},
        {"01" + a + "000101" + a, true},
        {max_parents, true},             // a full depth-32 tree
        {"", false},
        {"00", false},
        {"0000", false},                 // no parent count
        {"0002", false},                 // presence byte 2
        {"02" + a + "0000", false},
        {"01" + a.substr(0, 40), false}, // node cut short
        {"01" + NON_CANONICAL + "0000", false},
        {"01" + MODULUS + "0000", false},
        {"0001" + a + "00", false},      // right without left
        {"000001" "01" + a, false},      // parents without leaves
        {"01" + a + "000100", true},     // trailing empty parent slots, as some nodes write them
        {"0000020000", true},
        {many_parents, false},           // 32 parents
        {"01" + a + "00fd0100", false},  // count not in its shortest form
        {"01" + a + "00ff0000000001000000", false},
    };
    for (const auto& c : cases) {
        auto tree = CommitmentTree::parse(from_hex(c.hex), hashing(32));
        EXPECT_EQ(tree.has_value(), c.ok) << c.hex;
    }
    auto full = CommitmentTree::parse(from_hex(max_parents), hashing(32));
    ASSERT_TRUE(full);
    EXPECT_TRUE(full->is_full());
    EXPECT_EQ(full->size(), std::uint64_t{1} << 32);
}

TEST(CommitmentTreeInput, MalformedWitnessesAreRefused)
{
    const std::string a = NODE_A;
    const std::string one_leaf = "01" + a + "0000";
    const std::string two_leaves = "01" + a + "01" + a + "00";
    struct Case {
        std::string hex;
        bool ok;
    };
    const Case cases[] = {
        {one_leaf + "0000", true},
        {one_leaf + "01" + a + "00", true},            // sibling leaf filled
        {two_leaves + "00" "01" "01" + a + "0000", true},  // cursor of one leaf below layer 1
        {one_leaf + "00", false},                      // no cursor byte
        {one_leaf + "0002", false},                    // cursor presence byte 2
        {one_leaf + "02" + a, false},                  // filled node missing
        {one_leaf + "01" + NON_CANONICAL + "00", false},
        {one_leaf + "05" + a + a + a + a + a + "00", false},  // more filled nodes than places (depth 4)
        {one_leaf + "00" "01" "01" + a + "0000", false},      // cursor where a leaf goes
        {two_leaves + "00" "01" "000000", false},             // empty cursor
        {two_leaves + "00" "01" "01" + a + "01" + a + "00", false},  // complete cursor
        {"000000" "00" "00", false},                          // witness of no leaf
    };
    for (const auto& c : cases) {
        auto w = IncrementalWitness::parse(from_hex(c.hex), hashing(4));
        EXPECT_EQ(w.has_value(), c.ok) << c.hex << (w ? "" : ": " + w.error().message);
    }
}

TEST(CommitmentTreeInput, MutatedFormsGiveAValueOrAnError)
{
    const auto trees = strings("zcashd/merkle_serialization_sapling.json");
    const auto witnesses = strings("zcashd/merkle_witness_serialization_sapling.json");
    const unsigned seed = std::random_device{}();
    std::mt19937 rng(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    for (int round = 0; round < 3000; ++round) {
        const bool witness = round % 2;
        const auto& pool = witness ? witnesses : trees;
        auto bytes = from_hex(pool[rng() % pool.size()]);
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits && !bytes.empty(); ++e) {
            switch (rng() % 3) {
            case 0: bytes[rng() % bytes.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
            case 1: bytes.resize(rng() % bytes.size()); break;
            default: bytes[rng() % bytes.size()] = static_cast<std::uint8_t>(rng()); break;
            }
        }
        if (witness) {
            auto w = IncrementalWitness::parse(bytes, hashing(4));
            if (w) {
                (void)w->root();
                (void)w->path();
                (void)w->append(MerkleNode{});
            }
        } else {
            auto t = CommitmentTree::parse(bytes, hashing(4));
            if (t) {
                (void)t->root();
                (void)t->append(MerkleNode{});
            }
        }
    }
}
