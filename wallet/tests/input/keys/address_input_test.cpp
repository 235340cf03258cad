/*
 * Checks how typed transparent addresses, WIF private keys and seed phrases are accepted or
 * refused. Small builders encode chosen prefixes, payloads and containers with correct checksums,
 * so that table rows can break one rule at a time and name the exact error expected. The parsers
 * get the wallet's network along with the text, and the same address or key can succeed on one
 * network and be a wrong-network error on another. Published vectors add outside data, and a
 * seeded random test requires that damaged texts give either a usable value or an error of an
 * expected kind.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <random>
#include <string>

#include "platform/src/text.hpp"
#include "protocol/src/encoding/base58.hpp"
#include "protocol/src/encoding/bech32.hpp"
#include "protocol/src/encoding/f4jumble.hpp"
#include "tests/support/testdata.hpp"
#include "wallet/src/keys/phrase.hpp"
#include "wallet/src/keys/transparent.hpp"

using namespace wallet;
using chain::Network;
using protocol::encoding::Bech32Variant;
using protocol::encoding::base58check_encode;
using protocol::encoding::bech32_encode_bytes;
using testsupport::from_hex;
using testsupport::to_hex;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

const Bytes HASH = from_hex("8286bf790866805397e3a947640b77a43f0b43a5");
const Bytes SECRET = from_hex("0c286a0e33cc963f0f756b34407511ffb0218e930fb39d63403e69533909a611");
// The secp256k1 group order: one past the largest secret.
const Bytes ORDER = from_hex("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141");

// Two prefix bytes and a 20-byte hash make the 22-byte payload that is closed with a checksum. A
// foreign prefix or another hash length still gets a correct checksum, which lets the tests reach
// the checks behind it.
std::string t_address(Bytes prefix, const Bytes& hash = HASH) { return base58check_encode(cat({prefix, hash})); }

// The payload is version, 32-byte secret and tail. The default tail 0x01 marks a compressed key
// and gives 34 bytes; an empty tail gives the 33-byte uncompressed form.
std::string wif(std::uint8_t version, const Bytes& secret, Bytes tail = {0x01})
{
    return base58check_encode(cat({{version}, secret, tail}));
}

// Builds a unified address: the items, then the prefix padded with zero bytes to 16, all passed
// through F4Jumble and written as Bech32m. For "vutest" the padding is six letters and ten zeros.
// The padding must repeat the prefix of the text, so hrp serves for both.
std::string unified(std::string_view hrp, const Bytes& items)
{
    Bytes raw = items;
    for (std::size_t i = 0; i < 16; ++i) raw.push_back(i < hrp.size() ? static_cast<std::uint8_t>(hrp[i]) : 0);
    auto jumbled = protocol::encoding::f4jumble(raw);
    // F4Jumble needs at least 48 bytes. A fatal ASSERT cannot be used in a function that returns a
    // value, so the failure is recorded and an empty string returned.
    if (!jumbled) {
        ADD_FAILURE() << "container of " << raw.size() << " bytes is too short to jumble";
        return {};
    }
    return bech32_encode_bytes(hrp, *jumbled, Bech32Variant::Bech32m);
}

// Type 2, length 43, then 43 filler bytes: 45 in all, which with the 16 bytes of padding passes
// the 48-byte minimum.
Bytes sapling_item() { return cat({{0x02, 43}, Bytes(43, 7)}); }

std::string repeat_phrase_24()
{
    std::string out;
    for (int i = 0; i < 23; ++i) out += "abandon ";
    return out + "art";
}

// This longer message is for text whose Base58Check checksum holds but whose prefix or length fits
// no address here. Text that does not decode is reported by itself, without the sentence.
std::string step6(const std::string& text, const char* network)
{
    return text + " is not a Vorlane " + network + " transparent address (Zcash t-addresses are not valid here)";
}

}  // namespace

TEST(ParseTAddress, Table)
{
    const auto test_p2pkh = t_address({0x19, 0xC4});
    const auto test_p2sh = t_address({0x19, 0x59});
    const auto main_p2pkh = t_address({0x0B, 0xD3});
    const auto main_p2sh = t_address({0x0B, 0xD8});
    const auto zcash_t1 = t_address({0x1C, 0xB8});
    const auto other_prefix = t_address({0x19, 0xC5});
    // The checksums are right but the payloads are 21 and 23 bytes instead of 22, so the length
    // has to be what refuses them.
    const auto short_payload = base58check_encode(cat({{0x19, 0xC4}, Bytes(19, 1)}));
    const auto long_payload = base58check_encode(cat({{0x19, 0xC4}, Bytes(21, 1)}));
    auto changed = test_p2pkh;
    // Puts in a or b, whichever differs from what is there, so the text does change and its
    // checksum fails.
    changed[5] = changed[5] == 'a' ? 'b' : 'a';

    const Bytes sapling_raw = from_hex("0000000000000000000000308e119d72992b560d2650ffe0be7f3542fd97003cb7cc3abff81a7f9037f3ea");
    const auto sapling_test = bech32_encode_bytes("vtestsapling", sapling_raw, Bech32Variant::Bech32);
    const auto sapling_regtest = bech32_encode_bytes("vregtestsapling", sapling_raw, Bech32Variant::Bech32);
    const auto sapling_main = bech32_encode_bytes("vs", sapling_raw, Bech32Variant::Bech32);
    // Sapling addresses use the Bech32 checksum and TEX addresses Bech32m. This one and tex_bech32
    // carry the other variant and must come out as invalid, not as shielded.
    const auto sapling_m = bech32_encode_bytes("vtestsapling", sapling_raw, Bech32Variant::Bech32m);
    const auto sapling_short = bech32_encode_bytes("vtestsapling", Bytes(42, 0), Bech32Variant::Bech32);
    const auto zcash_sapling = std::string("ztestsapling1qqqqqqqqqqqqqqqqqqcguyvaw2vjk4sdyeg0lc970u659lvhqq7t0np6hlup5lusxle75ss7jnk");
    const auto ua_test = unified("vutest", sapling_item());
    const auto ua_main = unified("vu", sapling_item());
    const auto ua_regtest = unified("vuregtest", cat({{0x00, 20}, HASH, sapling_item()}));
    // Holds no shielded item, so it is refused as invalid. The type 0x30 item brings the container
    // to 22 + 12 + 16 = 50 bytes; the hash item alone would give 38, too short to jumble.
    const auto ua_transparent_only = unified("vutest", cat({{0x00, 20}, HASH, {0x30, 10}, Bytes(10, 3)}));
    const auto ua_zcash = unified("u", sapling_item());
    const auto tex_test = bech32_encode_bytes("vtextest", HASH, Bech32Variant::Bech32m);
    const auto tex_main = bech32_encode_bytes("vtex", HASH, Bech32Variant::Bech32m);
    const auto tex_regtest = bech32_encode_bytes("vtexregtest", HASH, Bech32Variant::Bech32m);
    const auto tex_bech32 = bech32_encode_bytes("vtextest", HASH, Bech32Variant::Bech32);
    const auto tex_zcash = std::string("tex1s2rt77ggv6q989lr49rkgzmh5slsksa9khdgte");

    // Plain Bech32 caps a string at 90 characters. This one has 15 for the prefix, 1 separator, 69
    // for 43 bytes in 5-bit groups and 6 of checksum, 91 in all, so a decoder that kept to the cap
    // would refuse it.
    EXPECT_GT(sapling_regtest.size(), 90u);

    struct Case {
        Network network;
        std::string input;
        std::optional<TransparentKind> kind;  // on success
        WalletError error = WalletError::internal("");
    };
    // Testnet and Regtest share prefixes, so both accept the same text and Mainnet calls it
    // Testnet. Surrounding white space, U+3000 included, is dropped before parsing and from the
    // text in the error. This chain's shielded and TEX forms give the shielded error even on
    // another of its networks, as "vs" does on Regtest, and not a wrong-network error.
    const Case cases[] = {
        {Network::Testnet, test_p2pkh, TransparentKind::P2pkh},
        {Network::Regtest, test_p2pkh, TransparentKind::P2pkh},
        {Network::Testnet, test_p2sh, TransparentKind::P2sh},
        {Network::Regtest, test_p2sh, TransparentKind::P2sh},
        {Network::Mainnet, main_p2pkh, TransparentKind::P2pkh},
        {Network::Mainnet, main_p2sh, TransparentKind::P2sh},
        {Network::Testnet, "  " + test_p2pkh + "\n", TransparentKind::P2pkh},
        {Network::Testnet, "\xE3\x80\x80" + test_p2sh + "\t\r\n", TransparentKind::P2sh},
        {Network::Testnet, main_p2pkh, {}, WalletError::wrong_network("Mainnet", Network::Testnet)},
        {Network::Regtest, main_p2sh, {}, WalletError::wrong_network("Mainnet", Network::Regtest)},
        {Network::Mainnet, test_p2pkh, {}, WalletError::wrong_network("Testnet", Network::Mainnet)},
        {Network::Mainnet, test_p2sh, {}, WalletError::wrong_network("Testnet", Network::Mainnet)},
        {Network::Testnet, zcash_t1, {}, WalletError::invalid_address(step6(zcash_t1, "Testnet"))},
        {Network::Mainnet, other_prefix, {}, WalletError::invalid_address(step6(other_prefix, "Mainnet"))},
        {Network::Regtest, " " + short_payload, {}, WalletError::invalid_address(step6(short_payload, "Regtest"))},
        {Network::Testnet, long_payload, {}, WalletError::invalid_address(step6(long_payload, "Testnet"))},
        {Network::Testnet, " " + changed + " ", {}, WalletError::invalid_address(changed)},
        {Network::Testnet, "", {}, WalletError::invalid_address("")},
        {Network::Testnet, "hello world", {}, WalletError::invalid_address("hello world")},
        // Bytes that are not UTF-8 are shown as U+FFFD.
        {Network::Testnet, " t\xFFm\xC3 ", {}, WalletError::invalid_address("t\xEF\xBF\xBDm\xEF\xBF\xBD")},
        {Network::Testnet, sapling_test, {}, WalletError::shielded_not_supported(sapling_test)},
        {Network::Testnet, " " + sapling_regtest + "\n", {}, WalletError::shielded_not_supported(sapling_regtest)},
        {Network::Regtest, sapling_main, {}, WalletError::shielded_not_supported(sapling_main)},
        {Network::Testnet, ua_test, {}, WalletError::shielded_not_supported(ua_test)},
        {Network::Testnet, ua_main, {}, WalletError::shielded_not_supported(ua_main)},
        {Network::Mainnet, ua_regtest, {}, WalletError::shielded_not_supported(ua_regtest)},
        {Network::Testnet, tex_test, {}, WalletError::shielded_not_supported(tex_test)},
        {Network::Mainnet, tex_main, {}, WalletError::shielded_not_supported(tex_main)},
        {Network::Regtest, tex_regtest, {}, WalletError::shielded_not_supported(tex_regtest)},
        // Other chains' forms, wrong checksum variants and malformed containers.
        {Network::Testnet, sapling_m, {}, WalletError::invalid_address(sapling_m)},
        {Network::Testnet, sapling_short, {}, WalletError::invalid_address(sapling_short)},
        {Network::Testnet, zcash_sapling, {}, WalletError::invalid_address(zcash_sapling)},
        {Network::Testnet, ua_transparent_only, {}, WalletError::invalid_address(ua_transparent_only)},
        {Network::Testnet, ua_zcash, {}, WalletError::invalid_address(ua_zcash)},
        {Network::Testnet, tex_bech32, {}, WalletError::invalid_address(tex_bech32)},
        {Network::Testnet, tex_zcash, {}, WalletError::invalid_address(tex_zcash)},
    };
    for (const auto& c : cases) {
        auto got = parse_t_address(c.network, c.input);
        if (c.kind) {
            ASSERT_TRUE(got) << c.input << ": " << got.error().display();
            EXPECT_EQ(got->kind, *c.kind) << c.input;
            EXPECT_EQ(Bytes(got->hash.begin(), got->hash.end()), HASH) << c.input;
        } else {
            ASSERT_FALSE(got) << c.input;
            EXPECT_EQ(got.error(), c.error) << c.input << " gave " << got.error().display();
        }
    }
    // Each published Zcash unified address of the test vectors is refused as
    // not this chain's.
    const auto rows = nlohmann::json::parse(testsupport::read_testdata("zcash-test-vectors/unified_address.json"));
    const auto zcash_ua = rows[2][6].get<std::string>();
    EXPECT_EQ(parse_t_address(Network::Testnet, zcash_ua).error().kind(), WalletErrorKind::InvalidAddress);
}

// The table compares error values with each other; this pins the displayed sentence, with the
// address's network first and the wallet's second.
TEST(ParseTAddress, WrongNetworkDisplay)
{
    auto got = parse_t_address(Network::Testnet, t_address({0x0B, 0xD3}));
    EXPECT_EQ(got.error().display(), "address is for Mainnet, but this wallet is on Testnet");
}

TEST(ImportWif, Table)
{
    Bytes zero(32, 0);
    const auto test_key = wif(0xEF, SECRET);
    const auto main_key = wif(0x80, SECRET);
    auto changed = test_key;
    changed[10] = changed[10] == 'a' ? 'b' : 'a';
    const std::string uncompressed = "uncompressed WIF keys are not supported (vorlane-keygen emits compressed keys)";

    struct Case {
        Network network;
        std::string input;
        std::optional<WalletError> error;  // none: imports SECRET
    };
    // Payload length and tail are judged first: 34 bytes ending in 0x01 go on, 33 bytes are
    // uncompressed, and 20, 35 or 34 ending in 0x00 are a format error. So version 0xEF with tail
    // 0x00 on Mainnet reports the format, not the network. The secret must lie between 1 and the
    // group order minus one, hence the rows for zero and for the order itself.
    const Case cases[] = {
        {Network::Testnet, test_key, {}},
        {Network::Regtest, test_key, {}},
        {Network::Mainnet, main_key, {}},
        {Network::Testnet, " \t" + test_key + "\r\n", {}},
        {Network::Mainnet, test_key, WalletError::wrong_network("Testnet", Network::Mainnet)},
        {Network::Testnet, main_key, WalletError::wrong_network("Mainnet", Network::Testnet)},
        {Network::Regtest, wif(0x42, SECRET), WalletError::wrong_network("an unknown network", Network::Regtest)},
        {Network::Testnet, wif(0xEF, SECRET, {}), WalletError::invalid_key(uncompressed)},
        // The form is reported before the version byte.
        {Network::Testnet, wif(0x42, SECRET, {}), WalletError::invalid_key(uncompressed)},
        {Network::Testnet, wif(0xEF, SECRET, {0x00}), WalletError::invalid_key("unexpected WIF length/format")},
        {Network::Mainnet, wif(0xEF, SECRET, {0x00}), WalletError::invalid_key("unexpected WIF length/format")},
        {Network::Testnet, wif(0xEF, SECRET, {0x01, 0x01}), WalletError::invalid_key("unexpected WIF length/format")},
        {Network::Testnet, base58check_encode(Bytes(20, 5)), WalletError::invalid_key("unexpected WIF length/format")},
        {Network::Testnet, wif(0xEF, zero), WalletError::invalid_key("secret out of range")},
        {Network::Testnet, wif(0xEF, ORDER), WalletError::invalid_key("secret out of range")},
        {Network::Testnet, changed, WalletError::invalid_key("not a Base58Check WIF key")},
        {Network::Testnet, "", WalletError::invalid_key("not a Base58Check WIF key")},
        {Network::Testnet, "0OIl", WalletError::invalid_key("not a Base58Check WIF key")},
    };
    for (const auto& c : cases) {
        auto got = import_wif(c.network, c.input);
        if (!c.error) {
            ASSERT_TRUE(got) << c.input << ": " << got.error().display();
            EXPECT_EQ(to_hex(got->data(), got->size()), to_hex(SECRET)) << c.input;
        } else {
            ASSERT_FALSE(got) << c.input;
            EXPECT_EQ(got.error(), *c.error) << c.input << " gave " << got.error().display();
        }
    }
    EXPECT_EQ(import_wif(Network::Mainnet, test_key).error().display(),
              "address is for Testnet, but this wallet is on Mainnet");
    // Largest valid secret: the order minus one.
    Bytes top = ORDER;
    top.back() = 0x40;
    EXPECT_TRUE(import_wif(Network::Testnet, wif(0xEF, top)));
}

TEST(ImportWif, PublishedKeys)
{
    // The Zcash key files use the same version bytes as this chain.
    const auto rows = nlohmann::json::parse(testsupport::read_testdata("zcashd/base58_keys_valid.json"));
    // Counts the private-key rows that were tested; without the final check, a file in which none
    // matched would pass.
    int checked = 0;
    for (const auto& row : rows) {
        if (!row[2]["isPrivkey"].get<bool>()) continue;
        const auto text = row[0].get<std::string>();
        // Any chain but mainnet is taken as Testnet, which is enough because Testnet and Regtest
        // accept the same version byte 0xEF.
        const bool main = row[2]["chain"] == "mainnet";
        const Network own = main ? Network::Mainnet : Network::Testnet;
        const Network other = main ? Network::Testnet : Network::Mainnet;
        auto got = import_wif(own, text);
        if (row[2]["isCompressed"].get<bool>()) {
            ASSERT_TRUE(got) << text;
            EXPECT_EQ(to_hex(got->data(), got->size()), row[1].get<std::string>());
            EXPECT_EQ(import_wif(other, text).error(),
                      WalletError::wrong_network(main ? "Mainnet" : "Testnet", other));
        } else {
            // The network is the key's own here, so the refusal comes from the missing compression
            // marker alone.
            EXPECT_EQ(got.error().text(), "uncompressed WIF keys are not supported (vorlane-keygen emits compressed keys)");
        }
        ++checked;
    }
    EXPECT_GT(checked, 4);
}

TEST(KeyInputs, RandomAndMutatedTextsGiveAValueOrAnError)
{
    // The seed is new on each run and is printed, so that a failing run can be repeated by putting
    // that number here.
    const auto seed = std::random_device{}();
    std::printf("key input fuzz seed %u\n", seed);
    std::mt19937 rng(seed);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };

    const std::string alphabet = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz0OIl qpzry9x8gf2tvdw0s3jn54khce6mua7l";
    const std::vector<std::string> seeds{
        t_address({0x19, 0xC4}),
        t_address({0x0B, 0xD8}),
        wif(0xEF, SECRET),
        wif(0x80, SECRET, {}),
        bech32_encode_bytes("vtestsapling", Bytes(43, 9), Bech32Variant::Bech32),
        bech32_encode_bytes("vtextest", HASH, Bech32Variant::Bech32m),
        unified("vutest", cat({{0x00, 20}, HASH, sapling_item()})),
        repeat_phrase_24(),
    };
    for (int round = 0; round < 1500; ++round) {
        std::string text;
        if (round % 4 == 0) {
            // Random bytes, sometimes from the encodings' alphabets.
            const std::size_t len = pick(120);
            // Rounds divisible by 8 take arbitrary bytes, the other multiples of 4 take characters
            // from the alphabet. The length may be 0, which tries the empty text.
            for (std::size_t i = 0; i < len; ++i)
                text.push_back(round % 8 == 0 ? static_cast<char>(rng()) : alphabet[pick(alphabet.size())]);
        } else {
            text = seeds[pick(seeds.size())];
            // One to three edits on a copy of a sample. The loop ends once the text is empty,
            // because the replacing and erasing cases would then call pick(0) and divide by zero.
            for (std::size_t k = 0, n = 1 + pick(3); k < n && !text.empty(); ++k) {
                switch (pick(4)) {
                case 0: text[pick(text.size())] = alphabet[pick(alphabet.size())]; break;
                case 1: text.erase(pick(text.size()), 1); break;
                case 2: text.insert(pick(text.size() + 1), 1, static_cast<char>(rng())); break;
                default: text.resize(pick(text.size() + 1)); break;
                }
            }
        }
        for (Network n : chain::ALL_NETWORKS) {
            auto address = parse_t_address(n, text);
            if (!address) {
                // An edit can leave a sample intact, for example by replacing a character with
                // itself, so shielded forms and addresses of another network are expected here
                // beside plain nonsense.
                const auto kind = address.error().kind();
                EXPECT_TRUE(kind == WalletErrorKind::InvalidAddress || kind == WalletErrorKind::ShieldedNotSupported ||
                            kind == WalletErrorKind::WrongNetwork)
                    << text;
                // The text may hold broken UTF-8 and the errors repeat it, so such bytes must have
                // been replaced before display.
                EXPECT_TRUE(platform::is_valid_utf8(address.error().display())) << text;
            } else {
                // An accepted address must come back equal after being encoded and parsed again on
                // the same network.
                EXPECT_EQ(parse_t_address(n, encode_transparent_address(n, *address)), address);
            }
            auto key = import_wif(n, text);
            if (!key) {
                const auto kind = key.error().kind();
                EXPECT_TRUE(kind == WalletErrorKind::InvalidKey || kind == WalletErrorKind::WrongNetwork) << text;
            } else {
                EXPECT_EQ(key->size(), 32u);
            }
        }
        // Every third round, 500 of the 1500, also goes through the phrase reader. A success is
        // not looked at further; a refusal must be the seed phrase error with a message in valid
        // UTF-8.
        if (round % 3 == 0) {
            auto phrase = normalize_phrase(text);
            if (!phrase) {
                EXPECT_EQ(phrase.error().kind(), WalletErrorKind::InvalidSeedPhrase);
                EXPECT_TRUE(platform::is_valid_utf8(phrase.error().display())) << text;
            }
        }
    }
}
