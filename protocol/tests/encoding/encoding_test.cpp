/*
 * Checks the text encodings, from plain Base58 up to unified addresses, against published vectors
 * and hand-made edge cases. Most vector tests decode a text, compare the bytes and then encode
 * them again, so both directions are held to the same data. The later tests build on the earlier
 * codecs: a unified address is a list of items plus padding, passed through F4Jumble and written
 * as Bech32m. Helpers near the end assemble such containers without checking them, so that broken
 * ones can be fed to the decoder. Each test loads its own data and no state passes between them.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "protocol/src/encoding/base58.hpp"
#include "protocol/src/encoding/bech32.hpp"
#include "protocol/src/encoding/f4jumble.hpp"
#include "protocol/src/encoding/unified.hpp"
#include "protocol/src/hash/blake2.hpp"
#include "tests/support/testdata.hpp"

using namespace protocol::encoding;
using nlohmann::json;
using testsupport::from_hex;
using testsupport::read_testdata;
using testsupport::to_hex;

namespace {

json load(const std::string& path) { return json::parse(read_testdata(path)); }

// zcash-test-vectors files: row 0 names the generator, row 1 the fields.
std::vector<json> vector_rows(const std::string& path)
{
    // Both heading rows must be present: with fewer than two rows the start would lie beyond the
    // end.
    const auto all = load(path);
    return {all.begin() + 2, all.end()};
}

// Copies the secret buffer into an ordinary vector, which the tests can index and compare with
// expected bytes.
std::vector<std::uint8_t> bytes_of(const platform::SecretBytes& b) { return {b.data(), b.data() + b.size()}; }

// Zcash's own Base58Check prefixes, to check the codec against its data.
struct ZcashPrefix {
    const char* chain;
    bool p2sh;
    std::uint8_t b0, b1;
};
// Chain and script kind together choose a prefix. Three of the four begin with 0x1C, so the second
// byte is needed to tell them apart.
constexpr ZcashPrefix ZCASH_PREFIXES[] = {
    {"mainnet", false, 0x1C, 0xB8}, {"mainnet", true, 0x1C, 0xBD},
    {"testnet", false, 0x1D, 0x25}, {"testnet", true, 0x1C, 0xBA},
};

bool is_zcash_transparent_payload(const std::vector<std::uint8_t>& p)
{
    // Two prefix bytes and a 20-byte hash. The length test comes first so that p[0] and p[1]
    // exist.
    if (p.size() != 22) return false;
    for (const auto& z : ZCASH_PREFIXES)
        if (p[0] == z.b0 && p[1] == z.b1) return true;
    return false;
}

bool is_zcash_wif_payload(const std::vector<std::uint8_t>& p)
{
    // 0x80 marks a mainnet key and 0xEF a test network key; the empty check must come before p[0]
    // is read.
    if (p.empty() || (p[0] != 0x80 && p[0] != 0xEF)) return false;
    // A version byte and a 32-byte key make 33 bytes. A 34th byte is allowed only as 0x01, the
    // mark for a compressed public key.
    return p.size() == 33 || (p.size() == 34 && p[33] == 0x01);
}

}  // namespace

TEST(Base58, EncodeDecodePairs)
{
    // The loaded document is itself the loop's range and so lives as long as the loop. Looping
    // over a member of the temporary would not keep it alive before C++23, which is why other
    // tests store it in a variable first.
    for (const auto& pair : load("zcashd/base58_encode_decode.json")) {
        const auto raw = from_hex(pair[0].get<std::string>());
        const auto text = pair[1].get<std::string>();
        EXPECT_EQ(base58_encode(raw), text);
        const auto back = base58_decode(text);
        ASSERT_TRUE(back) << text;
        EXPECT_EQ(bytes_of(*back), raw) << text;
    }
}

TEST(Base58, RefusesCharactersOutsideTheAlphabetAndOverlongText)
{
    // The first four are the characters Base58 leaves out as easily confused. The rest put a bad
    // character at the end, show that spaces are not trimmed, and use bytes above 0x7F.
    for (const char* bad : {"0", "O", "I", "l", "3mJr0", " 1", "1 ", "\xC3\xA9"})
        EXPECT_FALSE(base58_decode(bad)) << bad;
    // The digit 2 is in the alphabet, so length alone decides here: the maximum itself is accepted
    // and one more character is not.
    EXPECT_TRUE(base58_decode(std::string(BASE58_MAX_TEXT, '2')));
    EXPECT_FALSE(base58_decode(std::string(BASE58_MAX_TEXT + 1, '2')));
}

TEST(Base58Check, ZcashValidAddressesAndKeys)
{
    for (const auto& row : load("zcashd/base58_keys_valid.json")) {
        const auto text = row[0].get<std::string>();
        const auto hex = row[1].get<std::string>();
        const auto& meta = row[2];
        auto payload = base58check_decode(text);
        ASSERT_TRUE(payload) << text;
        const auto p = bytes_of(*payload);
        if (meta["isPrivkey"].get<bool>()) {
            const bool compressed = meta["isCompressed"].get<bool>();
            // The test must stop on a wrong size, since the lines below read 32 bytes after the
            // version byte and, for a compressed key, p[33].
            ASSERT_EQ(p.size(), compressed ? 34u : 33u) << text;
            EXPECT_EQ(p[0], meta["chain"] == "mainnet" ? 0x80 : 0xEF) << text;
            EXPECT_EQ(to_hex(p.data() + 1, 32), hex) << text;
            if (compressed) {
                EXPECT_EQ(p[33], 0x01);
            }
        } else {
            // The hex is the output script: P2PKH 76a914<hash>88ac or P2SH a914<hash>87.
            const bool p2sh = hex.rfind("a914", 0) == 0;
            // Offsets count hex digits, two to a byte: the P2SH hash follows the 4 digits of a914,
            // the P2PKH hash the 6 digits of 76a914. Forty digits are the 20 bytes of the hash.
            const auto hash = p2sh ? hex.substr(4, 40) : hex.substr(6, 40);
            ASSERT_EQ(p.size(), 22u) << text;
            // Stays false when the table has no row for the chain, so an unknown chain fails the
            // test instead of being skipped.
            bool prefix_found = false;
            for (const auto& z : ZCASH_PREFIXES)
                if (z.p2sh == p2sh && meta["chain"] == z.chain) prefix_found = p[0] == z.b0 && p[1] == z.b1;
            EXPECT_TRUE(prefix_found) << text;
            EXPECT_EQ(to_hex(p.data() + 2, 20), hash) << text;
        }
        EXPECT_EQ(base58check_encode(p), text);
    }
}

TEST(Base58Check, ZcashInvalidStringsAreNoAddressOrKey)
{
    for (const auto& row : load("zcashd/base58_keys_invalid.json")) {
        const auto text = row[0].get<std::string>();
        auto payload = base58check_decode(text);
        // A refusal is already the wanted result. A text whose checksum is right may still decode,
        // and then its payload must have neither the prefix and length of an address nor those of
        // a key.
        if (!payload) continue;
        const auto p = bytes_of(*payload);
        EXPECT_FALSE(is_zcash_transparent_payload(p)) << text;
        EXPECT_FALSE(is_zcash_wif_payload(p)) << text;
    }
}

TEST(Base58Check, ChecksumAndLength)
{
    const std::vector<std::uint8_t> payload{0x19, 0xC4, 1, 2, 3};
    auto text = base58check_encode(payload);
    auto back = base58check_decode(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(bytes_of(*back), payload);
    // Swaps the last character for a different one of the alphabet, so the refusal comes from the
    // checksum and not from a bad character.
    text.back() = text.back() == 'z' ? 'y' : 'z';
    EXPECT_FALSE(base58check_decode(text));
    EXPECT_FALSE(base58check_decode(""));
    EXPECT_FALSE(base58check_decode("111"));  // three zero bytes: shorter than a checksum
}

TEST(Base58Check, Zip320TransparentAddresses)
{
    for (const auto& row : vector_rows("zcash-test-vectors/zip_0320.json")) {
        auto payload = base58check_decode(row[0].get<std::string>());
        ASSERT_TRUE(payload);
        const auto p = bytes_of(*payload);
        ASSERT_EQ(p.size(), 22u);
        // The mainnet P2PKH prefix. Column 1 holds the bare hash, which the Bech32m test compares
        // with the TEX form of the same row.
        EXPECT_EQ(to_hex(p.data(), 2), "1cb8");
        EXPECT_EQ(to_hex(p.data() + 2, 20), row[1].get<std::string>());
    }
}

TEST(Bech32, SaplingAddressesIncludingLongerThan90Characters)
{
    const auto data = load("zcash-encodings/address_encodings.json");
    for (const char* key : {"sapling_payment_address", "sapling_all_zero_payload"}) {
        const auto& entry = data[key];
        // An entry without payment_address_bytes stands for 43 zero bytes. The contains test is
        // needed because indexing a const JSON object with an absent key is undefined.
        const auto raw = entry.contains("payment_address_bytes")
                             ? from_hex(entry["payment_address_bytes"].get<std::string>())
                             : std::vector<std::uint8_t>(43, 0);
        for (const auto& [net, text] : entry["encodings"].items()) {
            const auto s = text.get<std::string>();
            auto decoded = bech32_decode_bytes(s);
            ASSERT_TRUE(decoded) << s;
            EXPECT_EQ(decoded->variant, Bech32Variant::Bech32);
            EXPECT_EQ(decoded->bytes, raw);
            // Encodes with the human-readable part just decoded, as it differs between networks
            // while the payload stays the same.
            EXPECT_EQ(bech32_encode_bytes(decoded->hrp, raw, Bech32Variant::Bech32), s);
            // 43 bytes are 344 bits, so 69 characters of 5 bits; the separator and six checksum
            // characters make 76. A human-readable part of 15 or more characters thus passes the
            // 90 that BIP-173 allows.
            if (net == "regtest") {
                EXPECT_GT(s.size(), 90u);
            }
        }
    }
    // A 169-byte key text is far beyond 90 characters and still reads.
    const auto& xsk = data["sapling_extended_spending_key_master_seed_32_zero_bytes"];
    auto decoded = bech32_decode_bytes(xsk["encodings"]["mainnet"].get<std::string>());
    ASSERT_TRUE(decoded);
    // 169 bytes take 271 data characters before the checksum, so this also covers the bit
    // regrouping over a long input.
    EXPECT_EQ(to_hex(decoded->bytes), xsk["zip32_bytes_169"].get<std::string>());
}

TEST(Bech32m, TexAddresses)
{
    const auto data = load("zcash-encodings/address_encodings.json");
    for (const auto& pair : data["tex_zip320"]["pairs"]) {
        const auto tex = pair["tex"].get<std::string>();
        auto decoded = bech32_decode_bytes(tex);
        ASSERT_TRUE(decoded) << tex;
        // Bech32 and Bech32m share an alphabet and differ in the checksum constant, so the variant
        // is learnt from the checksum and must be given again when encoding.
        EXPECT_EQ(decoded->variant, Bech32Variant::Bech32m);
        EXPECT_EQ(to_hex(decoded->bytes), pair["hash160"].get<std::string>());
        EXPECT_EQ(bech32_encode_bytes(decoded->hrp, decoded->bytes, Bech32Variant::Bech32m), tex);
    }
    for (const auto& row : vector_rows("zcash-test-vectors/zip_0320.json")) {
        // Column 2 is the TEX form of the address in column 0; both must carry the hash in column
        // 1.
        auto decoded = bech32_decode_bytes(row[2].get<std::string>());
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->hrp, "tex");
        EXPECT_EQ(decoded->variant, Bech32Variant::Bech32m);
        EXPECT_EQ(to_hex(decoded->bytes), row[1].get<std::string>());
    }
}

TEST(Bech32, Refusals)
{
    struct Case {
        std::string text;
        bool valid;
    };
    // Published BIP-173 and BIP-350 strings, and local edge cases.
    const Case cases[] = {
        {"A12UEL5L", true},
        {"a12uel5l", true},
        {"abcdef1qpzry9x8gf2tvdw0s3jn54khce6mua7lmqqqxw", true},
        {"A1LQFN3A", true},
        {"a1lqfn3a", true},
        {"A12UeL5L", false},           // mixed case
        {"pzry9x0s0muk", false},       // no separator
        {"1pzry9x0s0muk", false},      // empty human-readable part
        {"x1b4n0q5v", false},          // 'b' is not a data character
        {"li1dgmt3", false},           // data part too short
        {std::string("de1lg7wt") + '\xff', false},
        {std::string("\x20") + "1nwldj5", false},  // character 0x20
        {"a12uel5m", false},           // checksum
        {"", false},
    };
    // Checks acceptance alone: the valid strings include both Bech32 and Bech32m checksums, and
    // the variant found is not compared.
    for (const auto& c : cases) EXPECT_EQ(bech32_decode(c.text).has_value(), c.valid) << c.text;

    // Non-zero padding bits do not give bytes.
    const std::vector<std::uint8_t> values{0x1f};
    // One group of five set bits is too short for a byte, so the bits are all padding and not
    // zero. The text has a correct checksum, which leaves the regrouping as the reason for the
    // refusal.
    EXPECT_FALSE(bech32_decode_bytes(bech32_encode("a", values, Bech32Variant::Bech32)));
}

TEST(F4Jumble, PublishedVectors)
{
    for (const auto& row : vector_rows("zcash-test-vectors/f4jumble.json")) {
        const auto normal = from_hex(row[0].get<std::string>());
        const auto jumbled = from_hex(row[1].get<std::string>());
        auto forward = f4jumble(normal);
        ASSERT_TRUE(forward);
        EXPECT_EQ(*forward, jumbled);
        // The inverse gets the published bytes, not the output of the forward call, so matching
        // mistakes in the two directions cannot cancel out.
        auto back = f4jumble_inv(jumbled);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, normal);
    }
}

TEST(F4Jumble, LongVectors)
{
    for (const auto& row : vector_rows("zcash-test-vectors/f4jumble_long.json")) {
        const auto length = row[0].get<std::size_t>();
        std::vector<std::uint8_t> message(length);
        // The message counts 0 to 255 over and over. The file stores just its length and the
        // BLAKE2b-512 hash of the jumbled result, so the result is hashed before comparing.
        for (std::size_t i = 0; i < length; ++i) message[i] = static_cast<std::uint8_t>(i & 0xFF);
        auto jumbled = f4jumble(message);
        ASSERT_TRUE(jumbled);
        EXPECT_EQ(to_hex(protocol::hash::blake2b512(*jumbled)), row[1].get<std::string>());
        auto back = f4jumble_inv(*jumbled);
        ASSERT_TRUE(back);
        EXPECT_TRUE(*back == message);
    }
}

TEST(F4Jumble, LengthBounds)
{
    // Messages of 48 to 4194368 bytes, as ZIP-316 and its reference code take.
    for (std::size_t n : {std::size_t{0}, std::size_t{38}, std::size_t{47}, std::size_t{4194369}}) {
        const std::vector<std::uint8_t> m(n, 7);
        EXPECT_FALSE(f4jumble(m)) << n;
        EXPECT_FALSE(f4jumble_inv(m)) << n;
    }
    for (std::size_t n : {std::size_t{48}, std::size_t{4194368}}) {
        const std::vector<std::uint8_t> m(n, 7);
        auto jumbled = f4jumble(m);
        ASSERT_TRUE(jumbled) << n;
        EXPECT_EQ(*f4jumble_inv(*jumbled), m) << n;
    }
}

TEST(UnifiedAddress, PublishedAddressesDecodeToTheirReceivers)
{
    for (const auto& row : vector_rows("zcash-test-vectors/unified_address.json")) {
        const auto text = row[6].get<std::string>();
        auto items = decode_unified_address(text, "u");
        ASSERT_TRUE(items) << text << ": " << items.error().message;
        std::vector<UnifiedItem> want;
        const std::pair<int, std::uint64_t> columns[] = {{0, UA_P2PKH}, {1, UA_P2SH}, {2, UA_SAPLING}, {3, UA_ORCHARD}};
        // A null column means the address has no such receiver, so it adds no expected item.
        for (const auto& [col, typecode] : columns)
            if (!row[col].is_null()) want.push_back({typecode, from_hex(row[col].get<std::string>())});
        if (!row[4].is_null()) want.push_back({row[4].get<std::uint64_t>(), from_hex(row[5].get<std::string>())});
        // Items in a container are ordered by typecode. The item from columns 4 and 5 was appended
        // last whatever its typecode, so the expected list has to be sorted before comparing by
        // index.
        std::sort(want.begin(), want.end(), [](const auto& a, const auto& b) { return a.typecode < b.typecode; });
        ASSERT_EQ(items->size(), want.size()) << text;
        for (std::size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ((*items)[i].typecode, want[i].typecode) << text;
            EXPECT_EQ((*items)[i].data, want[i].data) << text;
        }
        // Another human-readable part, or one changed character, is refused.
        EXPECT_FALSE(decode_unified_address(text, "utest"));
        auto changed = text;
        // With the human-readable part "u", index 0 is that letter and 1 the separator, so index
        // 10 is in the data part. Both p and q are valid there, which leaves the checksum to catch
        // the change.
        changed[10] = changed[10] == 'q' ? 'p' : 'q';
        EXPECT_FALSE(decode_unified_address(changed, "u"));
    }
}

namespace {

// Appends the human-readable part, zero-filled to 16 bytes ("vutest" gives 6 letters and 10
// zeros), then jumbles and encodes. The items are not checked, so invalid containers can be made.
std::string make_unified(std::string_view hrp, const std::vector<std::uint8_t>& raw_items)
{
    auto raw = raw_items;
    for (std::size_t i = 0; i < 16; ++i) raw.push_back(i < hrp.size() ? static_cast<std::uint8_t>(hrp[i]) : 0);
    auto jumbled = f4jumble(raw);
    if (!jumbled) {
        // Reported as a failure because the empty text returned would be refused too, and a case
        // expecting refusal would then pass without testing its rule. With 16 bytes of padding,
        // the items must come to at least 32 bytes.
        ADD_FAILURE() << "container of " << raw.size() << " bytes is too short to jumble";
        return {};
    }
    return bech32_encode_bytes(hrp, *jumbled, Bech32Variant::Bech32m);
}

// Typecode, length, then the filled data: item(2, 43) is 45 bytes, 02 2B and 43 times 01. Both
// header fields are written as one byte, which is the right form for values below 253 only.
std::vector<std::uint8_t> item(std::uint8_t typecode, std::size_t len, std::uint8_t fill = 1)
{
    std::vector<std::uint8_t> out{typecode, static_cast<std::uint8_t>(len)};
    out.insert(out.end(), len, fill);
    return out;
}

std::vector<std::uint8_t> cat(std::initializer_list<std::vector<std::uint8_t>> parts)
{
    std::vector<std::uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace

TEST(UnifiedAddress, ContainerRules)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> raw;
        bool valid;
    };
    // Each refused case should break one rule and stay long enough to jumble. "transparent only"
    // shows why the 0x30 item is there: 22 + 12 + 16 gives 50 bytes, while the P2PKH item alone
    // would give 38, below the minimum of 48. Typecode 0xE0 is in the range a reader must
    // understand or refuse, and the last case writes 43 in the three-byte form though one byte is
    // enough.
    const Case cases[] = {
        {"sapling only", item(2, 43), true},
        {"p2pkh and sapling", cat({item(0, 20), item(2, 43)}), true},
        {"orchard and unknown", cat({item(3, 43), item(0x30, 5)}), true},
        {"transparent only", cat({item(0, 20), item(0x30, 10)}), false},
        {"out of order", cat({item(2, 43), item(0, 20)}), false},
        {"repeated typecode", cat({item(2, 43), item(2, 43)}), false},
        {"p2pkh with p2sh", cat({item(0, 20), item(1, 20), item(2, 43)}), false},
        {"short sapling", cat({item(2, 42), item(0x30, 1)}), false},
        {"must-understand metadata", cat({item(2, 43), item(0xE0, 4)}), false},
        {"trailing byte", cat({item(2, 43), {0x05}}), false},
        {"non-canonical length", cat({{0x02, 0xFD, 43, 0}, std::vector<std::uint8_t>(43, 1)}), false},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_unified_address(make_unified("vutest", c.raw), "vutest").has_value(), c.valid) << c.what;

    // Padding must name the same human-readable part.
    auto raw = item(2, 43);
    // Zeros take the place of the padding that make_unified would write. The same item was
    // accepted above as "sapling only", so the padding is what gets this refused.
    for (std::size_t i = 0; i < 16; ++i) raw.push_back(0);
    auto jumbled = f4jumble(raw);
    EXPECT_FALSE(decode_unified_address(bech32_encode_bytes("vutest", *jumbled, Bech32Variant::Bech32m), "vutest"));
    // A Bech32 (not Bech32m) text is refused.
    auto good = make_unified("vutest", item(2, 43));
    // Decodes a valid address and encodes the same bytes again with the other checksum, so the two
    // texts differ in the variant and not in their content.
    auto plain = bech32_decode_bytes(good);
    EXPECT_FALSE(decode_unified_address(bech32_encode_bytes("vutest", plain->bytes, Bech32Variant::Bech32), "vutest"));
}
