// The transaction and block readers on damaged input: cut, grown, mutated
// and hand-made bytes must give a value or an error text, never a crash or a
// read out of bounds (this program also runs under the sanitizers).

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <random>

#include "protocol/src/transaction/block.hpp"
#include "protocol/src/transaction/bytes.hpp"
#include "protocol/src/transaction/transaction.hpp"
#include "protocol/tests/transaction/vectors.hpp"

using namespace protocol::tx;
using chain::ConsensusBranch;
using txtest::Bytes;
using txtest::unhex;

namespace {

struct Sample {
    std::string name;
    Bytes bytes;
};

// Every real transaction: the published vectors and those of the real blocks.
const std::vector<Sample>& samples()
{
    static const std::vector<Sample> all = [] {
        std::vector<Sample> out;
        for (const char* file : {"zcash-test-vectors/zip_0244.json", "zcash-test-vectors/zip_0243.json"}) {
            std::size_t n = 0;
            for (const auto& row : txtest::vector_rows(file))
                out.push_back({std::string(file) + " #" + std::to_string(n++), unhex(row["tx"])});
        }
        for (const auto& b : txtest::real_blocks())
            for (const auto& t : b.manifest["transactions"]) {
                const auto offset = t["offset"].get<std::size_t>();
                const auto length = t["length"].get<std::size_t>();
                out.push_back({b.manifest["file"].get<std::string>() + " tx " + std::to_string(t["index"].get<int>()),
                               Bytes(b.bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                                     b.bytes.begin() + static_cast<std::ptrdiff_t>(offset + length))});
            }
        return out;
    }();
    return all;
}

// The first sample whose parsed form satisfies the test.
template <class Pred>
Sample first_sample(Pred pred)
{
    for (const auto& s : samples()) {
        auto r = read_transaction(s.bytes, ConsensusBranch::Nu6);
        if (r && pred(r->tx)) return s;
    }
    ADD_FAILURE() << "no sample of the kind asked for";
    return {};
}

Bytes le32(std::uint32_t v) { return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)}; }

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

const Bytes V5_HEADER = concat({le32(0x80000005), le32(V5_VERSION_GROUP_ID), le32(0x01524D5A), le32(0), le32(0)});

std::string read_error(const Bytes& bytes)
{
    auto r = read_transaction(bytes, ConsensusBranch::Nu6);
    return r ? "" : r.error().message;
}

}  // namespace

TEST(TransactionReaderInput, EveryCutCopyIsRefused)
{
    const Sample picks[] = {
        first_sample([](const Transaction& t) { return t.joinsplit_count() > 0 && t.sapling; }),
        first_sample([](const Transaction& t) { return t.orchard_action_count() > 0 && t.has_transparent(); }),
        first_sample([](const Transaction& t) { return t.version == 5 && t.sapling_spend_count() > 0; }),
        first_sample([](const Transaction& t) { return t.version == 4 && t.sapling_output_count() > 0; }),
    };
    for (const auto& s : picks) {
        SCOPED_TRACE(s.name);
        for (std::size_t n = 0; n < s.bytes.size(); ++n) {
            // A copy of exactly n bytes, so the sanitizer sees any read past it.
            const Bytes cut(s.bytes.begin(), s.bytes.begin() + static_cast<std::ptrdiff_t>(n));
            auto r = read_transaction_prefix(cut, ConsensusBranch::Nu6);
            ASSERT_FALSE(r) << "cut at " << n;
            ASSERT_FALSE(r.error().message.empty());
        }
    }
}

TEST(TransactionReaderInput, TrailingBytesOnlyForWholeBufferReads)
{
    for (const auto& s : {samples().front(), samples().back()}) {
        Bytes longer = s.bytes;
        longer.push_back(0x00);
        auto prefix = read_transaction_prefix(longer, ConsensusBranch::Nu6);
        ASSERT_TRUE(prefix);
        EXPECT_EQ(prefix->size, s.bytes.size());
        EXPECT_EQ(read_error(longer), "trailing bytes after the transaction: 1");
    }
}

TEST(TransactionReaderInput, MalformedHeadersAndCountsGiveTheirTexts)
{
    struct Case {
        const char* name;
        Bytes bytes;
        const char* error;
    };
    const Case cases[] = {
        {"empty", {}, "transaction header: unexpected end of data at byte 0"},
        {"legacy version 1", concat({le32(1), le32(0)}), "unsupported transaction version 1"},
        {"version 3", concat({le32(0x80000003), le32(0x03C48270)}), "unsupported transaction version 3"},
        {"version 6", concat({le32(0x80000006), le32(0xD884B698)}), "unsupported transaction version 6"},
        {"v4 with the v5 group", concat({le32(0x80000004), le32(V5_VERSION_GROUP_ID)}),
         "unknown version group id 0x26a7270a for version 4"},
        {"v5 with the v4 group", concat({le32(0x80000005), le32(V4_VERSION_GROUP_ID)}),
         "unknown version group id 0x892f2085 for version 5"},
        {"v5 with a foreign branch", concat({le32(0x80000005), le32(V5_VERSION_GROUP_ID), le32(0x12345678)}),
         "unknown consensus branch id 0x12345678"},
        {"v5 with the Sapling branch", concat({le32(0x80000005), le32(V5_VERSION_GROUP_ID), le32(0x76B809BB)}),
         "unknown consensus branch id 0x76b809bb"},
        {"v5 header cut", concat({le32(0x80000005), le32(V5_VERSION_GROUP_ID), Bytes{0x5A, 0x4D}}),
         "transaction header: unexpected end of data at byte 8"},
        {"input count beyond the bytes", concat({V5_HEADER, Bytes{0xFD, 0xFF, 0xFF}, Bytes(100, 0)}),
         "transparent input count 65535 at byte 20 exceeds the remaining data"},
        {"long form of a small count", concat({V5_HEADER, Bytes{0xFD, 0x01, 0x00}}),
         "non-canonical compact size at byte 20"},
        {"count above the node's limit", concat({V5_HEADER, Bytes{0xFE, 0x01, 0x00, 0x00, 0x04}}),
         "compact size too large at byte 20"},
        {"script longer than the bytes", concat({V5_HEADER, Bytes{0x01}, Bytes(36, 0x11), Bytes{0x50}, Bytes(10, 0)}),
         "byte string count 80 at byte 57 exceeds the remaining data"},
        {"negative output value",
         concat({V5_HEADER, Bytes{0x00, 0x01}, Bytes(8, 0xFF), Bytes{0x00, 0x00, 0x00, 0x00}}),
         "transparent output value out of range"},
        {"output value above MAX_MONEY",
         concat({V5_HEADER, Bytes{0x00, 0x01}, Bytes{0x01, 0x40, 0x07, 0x5A, 0xF0, 0x75, 0x07, 0x00}, Bytes{0, 0, 0, 0}}),
         "transparent output value out of range"},
        {"sapling output count beyond the bytes", concat({V5_HEADER, Bytes{0x00, 0x00, 0x00, 0x02}, Bytes(800, 0)}),
         "sapling output count 2 at byte 23 exceeds the remaining data"},
        {"orchard action count beyond the bytes", concat({V5_HEADER, Bytes{0x00, 0x00, 0x00, 0x00, 0x01}, Bytes(800, 0)}),
         "orchard action count 1 at byte 24 exceeds the remaining data"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_error(c.bytes), c.error) << c.name;

    // Version 5 allows fewer than 2^16 spends, even when the bytes would hold more.
    Bytes many = concat({V5_HEADER, Bytes{0x00, 0x00, 0xFE, 0x00, 0x00, 0x01, 0x00}});
    many.resize(many.size() + 0x10000 * (96 + 192 + 64));
    EXPECT_EQ(read_error(many), "too many sapling spends");
}

TEST(TransactionReaderInput, InconsistentShieldedFieldsAreRefused)
{
    // Orchard flags with a reserved bit set.
    const Sample orchard = first_sample([](const Transaction& t) { return t.orchard_action_count() > 0; });
    auto parsed = read_transaction(orchard.bytes, ConsensusBranch::Nu6);
    ASSERT_TRUE(parsed);
    const auto& b = *parsed->tx.orchard;
    const std::size_t flags_at = orchard.bytes.size() - 64 - 64 * b.actions.size() - b.proof.size() -
                                 compact_size_length(b.proof.size()) - 32 - 8 - 1;
    ASSERT_EQ(orchard.bytes[flags_at], b.flags);
    Bytes bad = orchard.bytes;
    bad[flags_at] |= 0x04;
    EXPECT_EQ(read_error(bad), "reserved orchard flags set");

    // A version 4 value balance without spends or outputs.
    const Sample plain = first_sample([](const Transaction& t) { return t.version == 4 && !t.sapling && !t.sprout; });
    bad = plain.bytes;
    bad[bad.size() - 11] = 1;  // value balance, then three empty counts
    EXPECT_EQ(read_error(bad), "sapling value balance without spends or outputs");
}

TEST(TransactionReaderInput, MutatedCopiesGiveAValueOrAnError)
{
    std::uint64_t seed = 0x5eed0f7a11ULL;
    if (const char* env = std::getenv("VORLANE_FUZZ_SEED")) seed = std::strtoull(env, nullptr, 0);
    std::cout << "fuzz seed " << seed << " (set VORLANE_FUZZ_SEED to repeat)\n";
    RecordProperty("fuzz_seed", std::to_string(seed));
    std::mt19937_64 rng(seed);
    auto below = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };

    std::size_t accepted = 0, refused = 0;
    for (const auto& s : samples()) {
        for (int round = 0; round < 40; ++round) {
            Bytes m = s.bytes;
            switch (below(5)) {
            case 0:  // flip a few bytes anywhere
                for (std::size_t k = 0, n = 1 + below(4); k < n; ++k) m[below(m.size())] ^= static_cast<std::uint8_t>(1 + below(255));
                break;
            case 1:  // a CompactSize-looking byte or all-ones word somewhere
            {
                const std::size_t at = below(m.size());
                const std::uint8_t marks[] = {0xFD, 0xFE, 0xFF};
                m[at] = marks[below(3)];
                for (std::size_t k = 1; k < 5 && at + k < m.size(); ++k) m[at + k] = 0xFF;
                break;
            }
            case 2:  // drop a byte
                m.erase(m.begin() + static_cast<std::ptrdiff_t>(below(m.size())));
                break;
            case 3:  // insert a byte
                m.insert(m.begin() + static_cast<std::ptrdiff_t>(below(m.size() + 1)), static_cast<std::uint8_t>(rng()));
                break;
            default:  // cut
                m.resize(below(m.size()));
                break;
            }
            auto r = read_transaction_prefix(m, ConsensusBranch::Nu6);
            if (!r) {
                ASSERT_FALSE(r.error().message.empty());
                ++refused;
                continue;
            }
            ++accepted;
            // Whatever is accepted writes back to exactly the bytes it was read from.
            ASSERT_LE(r->size, m.size());
            auto written = write_transaction(r->tx);
            ASSERT_TRUE(written) << s.name << ": " << written.error().message;
            ASSERT_TRUE(std::equal(written->begin(), written->end(), m.begin(), m.begin() + static_cast<std::ptrdiff_t>(r->size)))
                << s.name << " round " << round;
        }
    }
    EXPECT_GT(accepted, 0u);
    EXPECT_GT(refused, 0u);
}

TEST(BlockReaderInput, ShortCutAndPaddedBlocks)
{
    const auto blocks = txtest::real_blocks();
    const Bytes& real = blocks[1].bytes;  // ten transactions
    auto whole = read_block(real, ConsensusBranch::Nu6);
    ASSERT_TRUE(whole);
    ASSERT_EQ(whole->transactions.size(), 10u);
    const std::size_t count_at = whole->header.size;
    ASSERT_EQ(real[count_at], 10);

    auto block_error = [](const Bytes& b) {
        auto r = read_block(b, ConsensusBranch::Nu6);
        return r ? std::string() : r.error().message;
    };
    Bytes header140(140, 0);
    Bytes huge_solution = concat({header140, Bytes{0xFF, 0, 0, 0, 0, 0, 0x01, 0, 0}});  // 2^40
    Bytes one_more = real;
    one_more[count_at] = 11;
    Bytes one_fewer = real;
    one_fewer[count_at] = 9;
    Bytes padded = real;
    padded.push_back(0);
    EXPECT_EQ(block_error({}), "short block");
    EXPECT_EQ(block_error(Bytes(139, 0)), "short block");
    EXPECT_EQ(block_error(header140), "short block");
    EXPECT_EQ(block_error(huge_solution), "short block");
    EXPECT_EQ(block_error(concat({header140, Bytes{0x05, 1, 2, 3, 4}})), "short block");
    EXPECT_EQ(block_error(one_fewer), "trailing bytes in block");
    EXPECT_EQ(block_error(padded), "trailing bytes in block");
    EXPECT_EQ(block_error(one_more), "tx parse: transaction header: unexpected end of data at byte 0");

    // The solution length in its 3-byte form, and a block without transactions.
    auto empty = read_block(concat({header140, Bytes{0xFD, 0x05, 0x00, 1, 2, 3, 4, 5, 0x00}}), ConsensusBranch::Nu6);
    ASSERT_TRUE(empty) << empty.error().message;
    EXPECT_EQ(empty->header.solution_size, 5u);
    EXPECT_EQ(empty->header.size, 148u);
    EXPECT_TRUE(empty->transactions.empty());

    // A count far above the transactions present sets no large reserve aside.
    Bytes claims_many = concat({header140, Bytes{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}});
    EXPECT_EQ(block_error(claims_many).rfind("tx parse: ", 0), 0u);

    for (std::size_t n = 0; n < real.size(); n += 97) {
        const Bytes cut(real.begin(), real.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_FALSE(read_block(cut, ConsensusBranch::Nu6)) << "cut at " << n;
    }
}

TEST(ByteReaderInput, CompactSizeForms)
{
    struct Case {
        Bytes bytes;
        CompactSize mode;
        std::uint64_t value;
        bool ok;
    };
    const Case cases[] = {
        {{0xFC}, CompactSize::Strict, 0xFC, true},
        {{0xFD, 0xFD, 0x00}, CompactSize::Strict, 0xFD, true},
        {{0xFD, 0x05, 0x00}, CompactSize::Strict, 0, false},
        {{0xFD, 0x05, 0x00}, CompactSize::Lenient, 5, true},
        {{0xFE, 0xFF, 0xFF, 0x00, 0x00}, CompactSize::Strict, 0, false},
        {{0xFE, 0x00, 0x00, 0x00, 0x02}, CompactSize::Strict, 0x02000000, true},
        {{0xFE, 0x01, 0x00, 0x00, 0x02}, CompactSize::Strict, 0, false},
        {{0xFF, 0, 0, 0, 0, 0, 0x01, 0, 0}, CompactSize::Lenient, std::uint64_t{1} << 40, true},
        {{0xFF, 0, 0, 0, 0}, CompactSize::Lenient, 0, false},
        {{0xFD, 0x01}, CompactSize::Lenient, 0, false},
        {{}, CompactSize::Lenient, 0, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        ByteReader r(c.bytes);
        const auto v = r.compact_size(c.mode);
        EXPECT_EQ(!r.failed(), c.ok) << "case " << i;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << "case " << i;
            // The shortest form written back reads back the same.
            ByteWriter w;
            w.compact_size(v);
            EXPECT_EQ(w.bytes().size(), compact_size_length(v));
            ByteReader again(w.bytes());
            EXPECT_EQ(again.compact_size(CompactSize::Lenient), v);
            EXPECT_FALSE(again.failed());
        }
    }
}
