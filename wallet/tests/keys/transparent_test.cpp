/*
 * Checks the wallet's transparent side: path texts, secret keys derived from a seed, and the
 * addresses and scripts made from them. Most key tests change one input at a time (network, chain
 * or index) and compare the hex of the results. The address tests follow a key through its public
 * key, hash and text and back again, and then check that only exact P2PKH and P2SH scripts are
 * read as addresses.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/support/testdata.hpp"
#include "wallet/src/keys/phrase.hpp"
#include "wallet/src/keys/transparent.hpp"

using namespace wallet;
using chain::Network;
using testsupport::to_hex;

namespace {

// Goes through the wallet's own phrase handling, so the keys below start from the seed a user with
// this phrase would get. The phrase is fixed, and its normalised form is dereferenced without a
// check.
platform::SecretBytes test_seed()
{
    auto phrase = normalize_phrase("abandon abandon abandon abandon abandon abandon abandon abandon abandon "
                                   "abandon abandon about");
    return seed_from_phrase(*phrase);
}

// A failed derivation becomes text starting with "error: ", which no hex key can equal. A
// comparison with a good key then fails and prints the reason.
std::string key_hex(const std::expected<platform::SecretBytes, WalletError>& k)
{
    return k ? to_hex(k->data(), k->size()) : "error: " + k.error().display();
}

}  // namespace

TEST(TransparentKeys, PathTexts)
{
    EXPECT_EQ(transparent_path(Network::Testnet, EXTERNAL_CHAIN, 5), "m/44'/1'/0'/0/5");
    EXPECT_EQ(transparent_path(Network::Regtest, INTERNAL_CHAIN, 0), "m/44'/1'/0'/1/0");
    EXPECT_EQ(transparent_path(Network::Mainnet, EXTERNAL_CHAIN, 0), "m/44'/8733'/0'/0/0");
    // 2147483647 is 2^31 - 1, the largest index that is not hardened.
    EXPECT_EQ(transparent_path(Network::Testnet, EXTERNAL_CHAIN, 2147483647), "m/44'/1'/0'/0/2147483647");
}

TEST(TransparentKeys, CoinTypeFollowsTheNetwork)
{
    const auto seed = test_seed();
    const auto testnet = key_hex(transparent_key(Network::Testnet, seed.span(), EXTERNAL_CHAIN, 0));
    EXPECT_EQ(testnet, key_hex(transparent_key_for_coin(1, seed.span(), EXTERNAL_CHAIN, 0)));
    EXPECT_EQ(testnet, key_hex(transparent_key(Network::Regtest, seed.span(), EXTERNAL_CHAIN, 0)));
    EXPECT_EQ(key_hex(transparent_key(Network::Mainnet, seed.span(), EXTERNAL_CHAIN, 0)),
              key_hex(transparent_key_for_coin(8733, seed.span(), EXTERNAL_CHAIN, 0)));
    // One input is changed at a time: the network, the chain, then the index. Each must lead to
    // another key, or two addresses would share one secret.
    EXPECT_NE(testnet, key_hex(transparent_key(Network::Mainnet, seed.span(), EXTERNAL_CHAIN, 0)));
    EXPECT_NE(testnet, key_hex(transparent_key(Network::Testnet, seed.span(), INTERNAL_CHAIN, 0)));
    EXPECT_NE(testnet, key_hex(transparent_key(Network::Testnet, seed.span(), EXTERNAL_CHAIN, 1)));
}

TEST(TransparentKeys, IndexRange)
{
    const auto seed = test_seed();
    EXPECT_TRUE(transparent_key(Network::Testnet, seed.span(), EXTERNAL_CHAIN, 2147483647));
    // 2^31 converted to a signed 32-bit value is -2147483648. It has just the top bit set, the bit
    // that marks a hardened index, so it must be refused and not derived as one.
    const auto negative = static_cast<std::int32_t>(static_cast<std::uint32_t>(2147483648u));
    auto refused = transparent_key(Network::Testnet, seed.span(), EXTERNAL_CHAIN, negative);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), WalletError::internal("address index out of range"));
    EXPECT_EQ(transparent_key(Network::Testnet, seed.span(), EXTERNAL_CHAIN, -1).error().text(),
              "address index out of range");
    // Only the external and internal chains exist; any other chain number, such as 2, is an error.
    EXPECT_EQ(transparent_key(Network::Testnet, seed.span(), 2, 0).error().kind(), WalletErrorKind::Internal);
}

TEST(TransparentAddresses, SecretKeyAddressIsP2pkhOfItsPublicKeyHash)
{
    const auto seed = test_seed();
    auto secret = transparent_key(Network::Testnet, seed.span(), EXTERNAL_CHAIN, 0);
    ASSERT_TRUE(secret);
    auto pub = public_key_of(secret->span());
    ASSERT_TRUE(pub);
    // A compressed public key begins with 02 or 03, depending on whether y is even or odd. The
    // hash is taken over this compressed form.
    EXPECT_TRUE((*pub)[0] == 0x02 || (*pub)[0] == 0x03);
    const auto hash = pubkey_hash(*pub);
    auto text = secret_key_address(Network::Testnet, secret->span());
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, encode_t_address(Network::Testnet, hash));
    auto parsed = parse_t_address(Network::Testnet, *text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, (TransparentAddress{TransparentKind::P2pkh, hash}));

    // Zero is not a valid secp256k1 secret, so there is no public key and no address.
    const std::array<std::uint8_t, 32> zero{};
    EXPECT_FALSE(secret_key_address(Network::Testnet, zero));
}

TEST(TransparentAddresses, Scripts)
{
    PubkeyHash zero{};
    const auto p2pkh = p2pkh_script(zero);
    // Twenty zero bytes are 40 hex digits. With three bytes before the hash and two after it, the
    // script is 25 bytes long.
    EXPECT_EQ(to_hex(p2pkh), "76a914" + std::string(40, '0') + "88ac");
    EXPECT_EQ(to_hex(p2sh_script(zero)), "a914" + std::string(40, '0') + "87");

    PubkeyHash hash{};
    // The bytes run from 1 to 20, all different, so a shifted or reversed hash would give another
    // address.
    for (std::size_t i = 0; i < hash.size(); ++i) hash[i] = static_cast<std::uint8_t>(i + 1);
    for (Network n : chain::ALL_NETWORKS) {
        EXPECT_EQ(script_address(n, p2pkh_script(hash)), encode_t_address(n, hash));
        EXPECT_EQ(script_address(n, p2sh_script(hash)),
                  encode_transparent_address(n, {TransparentKind::P2sh, hash}));
    }
    const auto full = p2pkh_script(hash);
    // Near misses of P2PKH: empty, only the first two bytes, the last byte cut off, the last
    // opcode changed at offset 24, and one byte too many. The match has to cover both length and
    // content, since a script that merely resembles P2PKH does not pay to that address.
    const std::vector<std::vector<std::uint8_t>> others{
        {},
        {0x76, 0xA9},
        std::vector<std::uint8_t>(full.begin(), full.end() - 1),  // 24 bytes starting 76 A9
        [&] { auto s = std::vector<std::uint8_t>(full.begin(), full.end()); s[24] = 0xAD; return s; }(),
        [&] { auto s = std::vector<std::uint8_t>(full.begin(), full.end()); s.push_back(0); return s; }(),
        {0x00, 0x14, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20},  // P2WPKH
    };
    for (const auto& s : others) EXPECT_FALSE(script_address(Network::Testnet, s)) << to_hex(s);
}
