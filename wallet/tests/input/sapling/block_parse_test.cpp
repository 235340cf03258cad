// Reading raw getblock bytes: real blocks against their manifest, and cut,
// padded and miscounted blocks.

#include "wallet/src/sapling/block_parse.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "chain_protocol/src/value/txid.hpp"
#include "tests/support/testdata.hpp"

namespace wallet {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Checks parse_block, transactions_match_merkle_root and read_compact_size from three sides:
// recorded blocks compared with a JSON manifest, small blocks built by hand, and random damage to
// a recorded block. Recorded blocks are hex text that is turned into bytes here; hand-built ones
// come from synthetic_block, which often takes its count and transactions from counted. A refused
// block is expected to give an Internal error, and the malformed cases also fix how its text
// begins. The helpers read the test data anew on each call, so the tests share no state and can
// run in any order.
Bytes block_bytes(const std::string& file)
{
    std::string text = testsupport::read_testdata("chain/blocks/" + file);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return testsupport::from_hex(text);
}

nlohmann::json manifest()
{
    return nlohmann::json::parse(testsupport::read_testdata("chain/blocks_manifest.json"));
}

// An index past the end of the list throws from at() and fails the test.
Bytes raw_tx(std::size_t index)
{
    const auto doc = nlohmann::json::parse(testsupport::read_testdata("chain/transactions.json"));
    return testsupport::from_hex(doc.at("transactions").at(index).at("raw_hex").get<std::string>());
}

// A header of 140 bytes with the given solution, then the count and the
// transactions as given.
Bytes synthetic_block(const Bytes& count_and_txs, std::size_t solution = 3)
{
    // The bytes not set below stay zero, the Merkle root among them, so these blocks serve to test
    // reading and not the root check.
    Bytes b(140, 0);
    // The previous hash holds 00, 01 up to 1f, all different, so a wrong offset or a missing
    // reversal shows in the displayed text.
    for (std::size_t i = 0; i < 32; ++i) b[4 + i] = static_cast<std::uint8_t>(i);
    // The time is little-endian: 78 56 34 12 reads as 0x12345678.
    b[100] = 0x78;
    b[101] = 0x56;
    b[102] = 0x34;
    b[103] = 0x12;
    // The length goes in as a single byte, so it must stay below 0xFD. With the default of 3 the
    // transaction count lands at offset 144.
    b.push_back(static_cast<std::uint8_t>(solution));
    b.insert(b.end(), solution, 0xAB);
    b.insert(b.end(), count_and_txs.begin(), count_and_txs.end());
    return b;
}

// The stated count and the number of copies are separate, so a test can make the count lie. The
// count is one byte and must stay below 0xFD.
Bytes counted(std::uint8_t count, std::size_t present)
{
    Bytes out{count};
    const Bytes tx = raw_tx(0);
    for (std::size_t i = 0; i < present; ++i) out.insert(out.end(), tx.begin(), tx.end());
    return out;
}

TEST(BlockParse, RealBlocksGiveTheirHashesTimeTransactionsAndMerkleRoots)
{
    const auto doc = manifest();
    for (const auto& entry : doc.at("blocks")) {
        SCOPED_TRACE(entry.at("file").get<std::string>());
        const Bytes bytes = block_bytes(entry.at("file").get<std::string>());
        auto block = parse_block(bytes);
        ASSERT_TRUE(block.has_value()) << block.error().text();
        EXPECT_EQ(block->hash, entry.at("block_hash").get<std::string>());
        EXPECT_EQ(block->prev_hash, entry.at("prev_block_hash").get<std::string>());
        EXPECT_EQ(block->time, entry.at("time").get<std::uint32_t>());
        const auto& txs = entry.at("transactions");
        // The sizes must agree before the loop indexes both lists.
        ASSERT_EQ(block->txs.size(), txs.size());
        for (std::size_t i = 0; i < txs.size(); ++i) {
            EXPECT_EQ(chain::txid_hex(block->txs[i].txid), txs[i].at("txid").get<std::string>());
            EXPECT_EQ(block->txs[i].tx.sapling_output_count(), txs[i].at("sapling_outputs").get<std::size_t>());
            EXPECT_EQ(block->txs[i].tx.sapling_spend_count(), txs[i].at("sapling_spends").get<std::size_t>());
        }
        EXPECT_TRUE(transactions_match_merkle_root(*block));
        EXPECT_EQ(chain::txid_hex(block->merkle_root), entry.at("merkle_root").get<std::string>());

        // Two transactions swapped, or one left out: still readable blocks
        // that the header no longer vouches for.
        if (txs.size() < 2) continue;
        // The manifest's offsets are used as positions from the start of the whole block, header
        // included.
        const auto cut = [&](std::size_t i) {
            const auto offset = txs[i].at("offset").get<std::size_t>();
            return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                         bytes.begin() + static_cast<std::ptrdiff_t>(offset + txs[i].at("length").get<std::size_t>()));
        };
        const std::size_t first = txs[0].at("offset").get<std::size_t>();
        const std::size_t count_at = first - 1;  // fewer than 0xFD transactions: a one-byte count
        // Both variants start with the untouched header and solution; only left_out gets a lower
        // count, so that it still matches what follows.
        Bytes swapped(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(first));
        Bytes left_out = swapped;
        left_out[count_at] = static_cast<std::uint8_t>(txs.size() - 1);
        for (std::size_t i = 0; i < txs.size(); ++i) {
            // With three transactions swapped gets 1, 0, 2 and left_out gets 0, 1.
            const Bytes tx = cut(i == 0 ? 1 : i == 1 ? 0 : i);
            swapped.insert(swapped.end(), tx.begin(), tx.end());
            if (i + 1 < txs.size()) {
                const Bytes kept = cut(i);
                left_out.insert(left_out.end(), kept.begin(), kept.end());
            }
        }
        for (const Bytes* changed : {&swapped, &left_out}) {
            auto read = parse_block(*changed);
            ASSERT_TRUE(read.has_value()) << read.error().text();
            // The hash covers the header and solution but not the transactions, so it cannot
            // reveal either change; only the Merkle root does.
            EXPECT_EQ(read->hash, block->hash);
            EXPECT_FALSE(transactions_match_merkle_root(*read));
        }
    }
}

TEST(BlockParse, MalformedBlocksGiveTheirErrors)
{
    Bytes huge_solution(140, 0);
    const Bytes tail{0xFF, 0, 0, 0, 0, 1, 0, 0, 0};  // 2^40
    huge_solution.insert(huge_solution.end(), tail.begin(), tail.end());
    // The 0xFD announces a two-byte count, but only one byte follows.
    Bytes cut_count = synthetic_block({});
    cut_count.push_back(0xFD);
    cut_count.push_back(0x01);
    Bytes cut_solution = synthetic_block({});
    // Keeps the 140 header bytes, the length byte 3 and one of the three solution bytes.
    cut_solution.resize(142);

    struct Case {
        const char* name;
        Bytes bytes;
        std::string error;  // prefix of the Internal text
    };
    // A count that is too low leaves bytes over, while one that is too high makes the parser start
    // a transaction where no data is left. That is why 2 of 3 and 4 of 3 give different errors.
    const std::vector<Case> cases = {
        {"empty", {}, "short block"},
        {"139 bytes", Bytes(139, 0), "short block"},
        {"140 bytes", Bytes(140, 0), "short block"},
        {"solution length 2^40", huge_solution, "short block"},
        {"solution cut off", cut_solution, "short block"},
        {"no transaction count", synthetic_block({}), "short block"},
        {"transaction count cut off", cut_count, "short block"},
        {"count 2 with 3 present", synthetic_block(counted(2, 3)), "trailing bytes in block"},
        {"count 4 with 3 present", synthetic_block(counted(4, 3)), "tx parse: "},
        {"count 0 with a byte after", synthetic_block({0, 0}), "trailing bytes in block"},
        {"count 1 of garbage", synthetic_block({1, 0xEE, 0xEE}), "tx parse: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto block = parse_block(c.bytes);
        ASSERT_FALSE(block.has_value());
        EXPECT_EQ(block.error().kind(), WalletErrorKind::Internal);
        EXPECT_EQ(block.error().text().substr(0, c.error.size()), c.error);
        // The prefix alone is not enough here: the reason from the transaction parser must follow
        // it.
        if (c.error == "tx parse: ") {
            EXPECT_GT(block.error().text().size(), c.error.size());
        }
    }
}

TEST(BlockParse, SyntheticBlocksReadHeaderFieldsAndTransactions)
{
    auto empty = parse_block(synthetic_block({0}));
    ASSERT_TRUE(empty.has_value()) << empty.error().text();
    EXPECT_TRUE(empty->txs.empty());
    EXPECT_EQ(empty->time, 0x12345678u);
    // Hashes are shown in reverse byte order, so the stored 00 to 1f reads from 1f down to 00.
    EXPECT_EQ(empty->prev_hash, "1f1e1d1c1b1a191817161514131211100f0e0d0c0b0a09080706050403020100");
    EXPECT_EQ(empty->hash.size(), 64u);

    auto three = parse_block(synthetic_block(counted(3, 3)));
    ASSERT_TRUE(three.has_value()) << three.error().text();
    EXPECT_EQ(three->txs.size(), 3u);

    // The count in its 3-byte form, and an empty solution.
    Bytes long_form{0xFD, 0x03, 0x00};
    const Bytes rest = counted(3, 3);
    // Skips the one-byte count that counted puts first, since long_form already carries 3 as FD 03
    // 00.
    long_form.insert(long_form.end(), rest.begin() + 1, rest.end());
    auto long_count = parse_block(synthetic_block(long_form, 0));
    ASSERT_TRUE(long_count.has_value()) << long_count.error().text();
    EXPECT_EQ(long_count->txs.size(), 3u);
}

TEST(BlockParse, CompactSizeForms)
{
    struct Case {
        Bytes bytes;
        std::optional<std::uint64_t> value;
        // Expected position after the call, on failure too: a cut number leaves the position at
        // the end of the input.
        std::size_t end;
    };
    // Five written as FD 05 00 is accepted although one byte would do, and the 0x99 after a
    // complete number stays unread.
    const std::vector<Case> cases = {
        {{0x05}, 5, 1},
        {{0xFC}, 0xFC, 1},
        {{0xFD, 0x05, 0x00}, 5, 3},
        {{0xFD, 0x34, 0x12, 0x99}, 0x1234, 3},
        {{0xFE, 0x01, 0x02, 0x03, 0x04}, 0x04030201, 5},
        {{0xFF, 1, 2, 3, 4, 5, 6, 7, 8}, 0x0807060504030201ULL, 9},
        {{}, std::nullopt, 0},
        {{0xFD, 0x05}, std::nullopt, 2},
        {{0xFE, 1, 2, 3}, std::nullopt, 4},
        {{0xFF, 1, 2, 3, 4, 5, 6, 7}, std::nullopt, 8},
    };
    for (const auto& c : cases) {
        ReadPosition at{c.bytes, 0};
        auto value = read_compact_size(at);
        EXPECT_EQ(at.pos, c.end);
        if (c.value) {
            ASSERT_TRUE(value.has_value());
            EXPECT_EQ(*value, *c.value);
        } else {
            ASSERT_FALSE(value.has_value());
            EXPECT_EQ(value.error().text(), "short block");
        }
    }
}

TEST(BlockParse, MutatedRealBlocksGiveAValueOrAnError)
{
    const std::uint32_t seed = std::random_device{}();
    // A failure prints the seed, which can be put in place of the random one to repeat the run.
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const Bytes original = block_bytes("block-main-0-419-201.txt");
    for (int round = 0; round < 200; ++round) {
        Bytes b = original;
        switch (rng() % 3) {
        case 0:
            // The new size runs from 0 to one less than the old, so the block always gets shorter
            // and may become empty.
            b.resize(rng() % b.size());
            break;
        case 1:
            // Positions may repeat and a new byte may equal the old one, so up to four bytes
            // change.
            for (int i = 0; i < 4; ++i) b[rng() % b.size()] = static_cast<std::uint8_t>(rng());
            break;
        default:
            b.insert(b.begin() + static_cast<std::ptrdiff_t>(rng() % b.size()), static_cast<std::uint8_t>(rng()));
            break;
        }
        auto block = parse_block(b);
        // Some damage still leaves a readable block, such as a changed time, so success is allowed
        // and only the kind of a failure is checked.
        if (!block) {
            EXPECT_EQ(block.error().kind(), WalletErrorKind::Internal);
        }
    }
}

}  // namespace
}  // namespace wallet
