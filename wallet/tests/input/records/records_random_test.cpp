/*
 * Checks that wallet records survive being written and read, and that damaged ones are refused
 * with a position. A generator draws whole random records from one seeded engine; one test writes,
 * reads and rewrites them, another damages the written text before reading it. The remaining tests
 * take the hex forms of trees, witnesses, recipients, note seeds and memos, and check accepted
 * shapes, limits and the error a refusal gives. Tree and witness parsing share one cheap hash set
 * up for the Sapling depth.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <random>
#include <string>

#include "chain_protocol/src/value/txid.hpp"
#include "tests/support/testdata.hpp"
#include "wallet/src/records/hex_forms.hpp"
#include "wallet/src/records/wallet_data.hpp"
#include "wallet/tests/support/fixtures.hpp"

using namespace wallet;
using protocol::sapling::CommitmentTree;
using protocol::sapling::MerkleHashing;
using protocol::sapling::MerkleNode;

namespace {

using wallet_tests::bytes_of;

// The stored forms are read without hashing anything, so a stand-in hash
// serves for the depth-32 tree here.
MerkleNode stand_in_combine(std::size_t layer, const MerkleNode& l, const MerkleNode& r)
{
    // Only the first 31 bytes are filled. The last one, the highest of the little-endian node,
    // stays 0, which keeps each result below the field modulus. Shifting r makes the two sides
    // count differently, so swapping them can change the result.
    MerkleNode out{};
    for (std::size_t i = 0; i < 31; ++i) out[i] = static_cast<std::uint8_t>(l[i] ^ (r[i] >> 1) ^ layer);
    return out;
}

// Built on first use and kept until the program ends, so the reference handed out stays valid for
// the trees parsed with it.
const MerkleHashing& hashing()
{
    static const MerkleHashing h(protocol::sapling::SAPLING_TREE_DEPTH, stand_in_combine, MerkleNode{1});
    return h;
}

// Draws come from one engine in sequence, so the seed decides the records. Adding, removing or
// moving a draw changes what the later ones get for that same seed.
class Gen {
public:
    explicit Gen(std::uint32_t seed) : m_rng(seed) {}
    std::uint64_t u64() { return m_rng(); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(m_rng()); }
    bool coin() { return m_rng() & 1; }
    // Gives 0 to n - 1, so below(3) as a loop count means none, one or two items. n must not be 0.
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(m_rng() % n); }
    std::string text()
    {
        // ASCII, controls, escapes and multi-byte characters.
        static const std::vector<std::string> pieces = {"a", "Z", "0", " ", "\"", "\\", "/", "\n", "\x01", "\x1f",
                                                         "\x7f", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "{", "]"};
        std::string s;
        // Up to eleven pieces, possibly none. Each piece is whole, valid UTF-8, so the joined text
        // is valid too and can be written as JSON.
        for (std::size_t n = below(12); n > 0; --n) s += pieces[below(pieces.size())];
        return s;
    }
    std::string hex(std::size_t bytes)
    {
        std::vector<std::uint8_t> b(bytes);
        for (auto& x : b) x = static_cast<std::uint8_t>(m_rng());
        return chain::to_hex(b);
    }
    // A present text may still be empty, which the written form must keep apart from an absent
    // one.
    std::optional<std::string> opt_text() { return coin() ? std::optional(text()) : std::nullopt; }

    // The caller passes the txid so that the same value can be the map key and stand inside the
    // record.
    TxInfo tx(const std::string& txid)
    {
        TxInfo t;
        t.txid = txid;
        if (coin()) t.height = u32();
        if (coin()) t.time = static_cast<std::int64_t>(u64());
        t.coinbase = coin();
        for (std::size_t n = below(3); n > 0; --n) t.inputs.emplace_back(hex(32), u32());
        for (std::size_t n = below(3); n > 0; --n) t.outputs.emplace_back(u64(), opt_text());
        t.sapling_spends = u32();
        t.sapling_value_balance = static_cast<std::int64_t>(u64());
        for (std::size_t n = below(2); n > 0; --n) t.sent_to.emplace_back(text(), u64());
        return t;
    }
    NoteRec note()
    {
        // The bytes are random and only the lengths are regular, such as 43 for a recipient and 33
        // for a kind byte with its note seed. Most would fail the parsers tested further down, so
        // a record has to read back without these fields being decoded.
        NoteRec n{hex(32), u32(), u32(), u64(), coin(), hex(43), hex(33), hex(32), hex(512), hex(below(200)),
                  std::nullopt, std::nullopt};
        if (coin()) {
            n.spent_in = hex(32);
            n.spent_height = u32();
        }
        return n;
    }
    ScanPoint point()
    {
        ScanPoint p{u32(), hex(32), hex(1 + below(100)), {}};
        for (std::size_t n = below(3); n > 0; --n) p.notes.push_back(note());
        return p;
    }
    WalletData wallet()
    {
        WalletData d;
        d.seed_phrase = platform::SecretString(text());
        d.network = static_cast<chain::Network>(below(3));
        d.rpc = RpcConfig{text(), coin() ? std::optional<std::filesystem::path>(text()) : std::nullopt, u64(),
                          static_cast<RpcMode>(below(3))};
        d.next_external = u32();
        d.next_internal = u32();
        for (std::size_t n = below(3); n > 0; --n)
            d.imported.push_back(ImportedKey{platform::SecretString(hex(32)), text(), opt_text()});
        for (std::size_t n = below(4); n > 0; --n) d.labels[text()] = text();
        for (std::size_t n = below(3); n > 0; --n) {
            PendingTx p{hex(32), {}, text(), u64(), u64(), u64(), opt_text(), u32(), u64(), {}, u64()};
            for (std::size_t k = below(3); k > 0; --k) p.inputs.push_back(hex(32) + ":" + std::to_string(below(9)));
            for (std::size_t k = below(3); k > 0; --k) p.nullifiers.push_back(hex(32));
            d.pending.push_back(p);
        }
        for (std::size_t n = below(4); n > 0; --n) d.coinbase_cache[hex(32)] = coin();
        if (coin()) {
            SaplingState s;
            s.birthday = u32();
            // Two 64-bit draws fill the high and low halves, so values far beyond 64 bits must
            // pass through the text without loss.
            s.next_diversifier = (json::u128{u64()} << 64) | u64();
            if (coin()) s.current_diversifier = (json::u128{u64()} << 64) | u64();
            if (coin()) s.tip = point();
            for (std::size_t n = below(3); n > 0; --n) s.history.push_back(point());
            for (std::size_t n = below(3); n > 0; --n) {
                auto id = hex(32);
                s.txs[id] = tx(id);
            }
            d.sapling = std::move(s);
        }
        d.transparent.height = u32();
        for (std::size_t n = below(3); n > 0; --n)
            d.transparent.utxos.push_back(StoredUtxo{NodeUtxo{text(), hex(32), u32(), hex(25), u64(), u32()}, coin()});
        for (std::size_t n = below(3); n > 0; --n) {
            auto id = hex(32);
            d.transparent.txs[id] = tx(id);
        }
        return d;
    }

private:
    std::mt19937_64 m_rng;
};

}  // namespace

TEST(WalletDataRandom, WrittenRecordsReadBackEqualAndRewriteIdentically)
{
    const std::uint32_t seed = std::random_device{}();
    std::cout << "seed " << seed << "\n";
    Gen gen(seed);
    for (int i = 0; i < 200; ++i) {
        const WalletData d = gen.wallet();
        auto text = write_wallet_data(d);
        ASSERT_TRUE(text.has_value());
        auto back = read_wallet_data(text->bytes());
        ASSERT_TRUE(back.has_value()) << back.error() << "\nseed " << seed << " record " << i;
        // Equality covers the fields that the comparison looks at. The rewrite below compares the
        // text as well, so a change of order or of written form would also show.
        EXPECT_TRUE(*back == d) << "seed " << seed << " record " << i;
        auto again = write_wallet_data(*back);
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(again->view(), text->view()) << "seed " << seed << " record " << i;
    }
}

TEST(WalletDataRandom, MutatedTextsGiveAValueOrAPositionedError)
{
    const std::uint32_t seed = std::random_device{}();
    std::cout << "seed " << seed << "\n";
    Gen gen(seed);
    std::mt19937 rng(seed);
    // Pieces that upset JSON or a record: brackets and marks, an escape without its digits, a byte
    // that is not UTF-8, two quoted names, and 18446744073709551616, one past the largest 64-bit
    // unsigned number.
    static const std::string tokens[] = {"{", "}", "[", "]", ",", ":", "\"", "\\", "null", "-", "1e9", "0.5",
                                         "18446744073709551616", "\"sapling\"", "\"tip\"", " ", "\\u", "\xFF"};
    for (int i = 0; i < 300; ++i) {
        auto text = write_wallet_data(gen.wallet());
        ASSERT_TRUE(text.has_value());
        std::string s(text->view());
        wallet_tests::mutate(s, rng, tokens, 4);
        auto read = read_wallet_data(bytes_of(s));
        // Some changes leave a readable record, so success is accepted; a refusal must say where
        // in the text it arose.
        if (!read) {
            EXPECT_NE(read.error().find(" at line "), std::string::npos) << read.error();
        }
    }
}

TEST(SaplingHexForms, TreesAndWitnesses)
{
    // Three bytes: no left leaf, no right leaf and a count of 0 parents.
    auto empty = parse_stored_tree("000000", hashing());
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());
    EXPECT_EQ(stored_tree_hex(*empty), "000000");

    // A tree of mainnet, as the node reports it: read and written back alike.
    std::string real = testsupport::read_testdata("chain/sapling-treestate-main-0-419-201.txt");
    while (!real.empty() && (real.back() == '\n' || real.back() == '\r')) real.pop_back();
    auto tree = parse_stored_tree(real, hashing());
    ASSERT_TRUE(tree.has_value());
    EXPECT_EQ(stored_tree_hex(*tree), real);
    std::string upper = real;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
    EXPECT_TRUE(parse_stored_tree(upper, hashing()).has_value());

    // A node is 64 digits after a presence byte 01. One leaf is the left node, then 00 for the
    // right and a parent count of 0. With three leaves the third stands on the left again and the
    // first two are folded into one parent, hence the count 01 and a present node at the end.
    const std::string leaf(64, '0');
    std::string leaf_b = leaf;
    leaf_b[1] = '1';
    // The shapes after one, two and three leaves.
    for (const std::string& good :
         {"01" + leaf + "0000", "01" + leaf + "01" + leaf_b + "00", "01" + leaf_b + "00" + "01" + "01" + leaf})
        EXPECT_TRUE(parse_stored_tree(good, hashing()).has_value()) << good;
    // The first four are a presence byte of 2, an odd number of digits, letters that are not hex,
    // and a node one byte short, which swallows the next byte and leaves the parent count missing.
    // In the fifth, 0x20 asks for 32 parents where a tree of depth 32 has room for 31.
    const std::string bad_cases[] = {
        "0002" + leaf, "00000", "0000zz", "01" + leaf.substr(2) + "0000",
        "000020" + std::string(64, '0'),                    // 32 parent slots
        "01" + std::string(64, 'f') + "0000",                // a node above the field modulus
        "00000000", "01" + leaf + "0000" + "ab", real + "00",  // bytes after the form
    };
    for (const auto& bad : bad_cases) {
        auto t = parse_stored_tree(bad, hashing());
        ASSERT_FALSE(t.has_value()) << bad;
        EXPECT_EQ(t.error(), WalletError::corrupt_wallet_file("sapling note tree"));
    }

    // After the leaf come four zero bytes: no right leaf, no parents, no filled nodes and no
    // cursor tree. The refusal with 000002 below has a filled count of 2 and ends before the
    // nodes.
    auto witness = parse_stored_witness("01" + leaf + "00000000", hashing());
    ASSERT_TRUE(witness.has_value());
    EXPECT_EQ(stored_witness_hex(*witness), "01" + leaf + "00000000");
    EXPECT_EQ(parse_stored_witness("", hashing()).error(), WalletError::corrupt_wallet_file("sapling note witness"));
    EXPECT_EQ(parse_stored_witness("01" + leaf + "000002", hashing()).error(),
              WalletError::corrupt_wallet_file("sapling note witness"));
    EXPECT_EQ(parse_stored_witness("01" + leaf + "00000000" + "00", hashing()).error(),
              WalletError::corrupt_wallet_file("sapling note witness"));
}

TEST(SaplingHexForms, NoteFields)
{
    const auto encodings = nlohmann::json::parse(testsupport::read_testdata("zcash-encodings/address_encodings.json"));
    const std::string address = encodings.at("sapling_payment_address").at("payment_address_bytes");
    std::string upper = address;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
    // Digits of either case must give the same bytes, and those must match the published address.
    for (const auto& good : {address, upper}) {
        auto recipient = parse_stored_recipient(good);
        ASSERT_TRUE(recipient.has_value()) << good;
        EXPECT_EQ(chain::to_hex(recipient->to_bytes()), address);
    }
    // The same pk_d behind the diversifier 01..01, which has no point; an
    // all-zero payload; bad hex and lengths.
    const std::string no_diversifier = "0101010101010101010101" + address.substr(22);
    for (const auto& bad : {no_diversifier, std::string(86, '0'), address.substr(0, 84), address + "0",
                            address.substr(0, 85) + "g"})
        EXPECT_EQ(parse_stored_recipient(bad).error(), WalletError::corrupt_wallet_file("sapling note recipient")) << bad;

    auto kind2 = parse_stored_rseed("02" + std::string(64, 'f'));
    ASSERT_TRUE(kind2.has_value());
    EXPECT_EQ(kind2->kind, 2);
    EXPECT_EQ(stored_rseed_hex(*kind2), "02" + std::string(64, 'f'));
    // Kind 1 holds a scalar with its highest byte last, which must be below the Jubjub group
    // order. That order begins 0x0e7d, so 0x0e above zeros fits while all ff does not. Kind 2
    // takes any 32 bytes, as the ff case above shows.
    EXPECT_TRUE(parse_stored_rseed("01" + std::string(62, '0') + "0e").has_value());
    for (const auto& bad : {"01" + std::string(64, 'f'), "03" + std::string(64, '0'), "02" + std::string(62, '0')})
        EXPECT_EQ(parse_stored_rseed(bad).error(), WalletError::corrupt_wallet_file("sapling note rseed"));

    auto zeros = parse_stored_memo(std::string(1024, '0'));
    ASSERT_TRUE(zeros.has_value());
    EXPECT_EQ(*zeros, (std::array<std::uint8_t, MEMO_BYTES>{}));
    // A memo shorter than 512 bytes is filled up with zeros: F6 becomes one byte and 511 zeros. A
    // longer one is refused, as are the 1026 digits below, which make 513 bytes.
    auto short_memo = parse_stored_memo("F6");
    ASSERT_TRUE(short_memo.has_value());
    EXPECT_EQ((*short_memo)[0], 0xF6);
    EXPECT_EQ((*short_memo)[511], 0);
    EXPECT_FALSE(parse_stored_memo("f").has_value());
    EXPECT_FALSE(parse_stored_memo(std::string(1026, '0')).has_value());
}
