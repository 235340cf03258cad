/*
 * Checks BIP32 derivation, public keys and their hashes against stored vectors. Each test reads a
 * JSON file, takes or builds a seed, derives the key at a path and compares the results as hex.
 * The first test covers paths of any shape and reads its expected bytes out of serialised extended
 * keys, while the others follow Zcash's transparent paths with coin type 133. The tests share no
 * state beyond the helpers that parse paths and build the common seed.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "protocol/src/encoding/base58.hpp"
#include "tests/support/testdata.hpp"
#include "wallet/src/keys/bip32.hpp"
#include "wallet/src/keys/transparent.hpp"

using namespace wallet;
using testsupport::from_hex;
using testsupport::read_testdata;
using testsupport::to_hex;

namespace {

// Turns a path into child indexes: "m/44'/1" gives 44 | BIP32_HARDENED and then 1, and "m" alone
// gives an empty list, meaning the master key. A number must follow each slash, since the last
// character of every part is read.
std::vector<std::uint32_t> parse_path(const std::string& path)
{
    std::vector<std::uint32_t> out;
    std::size_t pos = 1;  // after "m"
    while (pos < path.size()) {
        ++pos;  // '/'
        std::size_t end = path.find('/', pos);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(pos, end - pos);
        std::uint32_t index = 0;
        // The hardened mark may be an apostrophe or an H. It is cut off before the number is
        // parsed, and the flag is kept in index.
        if (part.back() == '\'' || part.back() == 'H') {
            part.pop_back();
            index = BIP32_HARDENED;
        }
        // The number must stay below 2^31 so that it does not overlap the hardened bit:
        // 2147483647H becomes 0xFFFFFFFF.
        out.push_back(index | static_cast<std::uint32_t>(std::stoul(part)));
        pos = end;
    }
    return out;
}

std::vector<std::uint8_t> seed_0_to_31()
{
    std::vector<std::uint8_t> seed(32);
    for (std::size_t i = 0; i < 32; ++i) seed[i] = static_cast<std::uint8_t>(i);
    return seed;
}

}  // namespace

TEST(Bip32, PublishedVectors1To4)
{
    const auto data = nlohmann::json::parse(read_testdata("bip32/bip32_vectors.json"));
    int checked = 0;
    for (const auto& vector : data["vectors"]) {
        if (!vector.contains("chains")) continue;  // vector 5 lists malformed serialisations
        const auto seed = from_hex(vector["seed"].get<std::string>());
        for (const auto& step : vector["chains"]) {
            const auto path = parse_path(step["path"].get<std::string>());
            auto key = bip32_derive(seed, path);
            ASSERT_TRUE(key) << step["path"];
            auto xprv = protocol::encoding::base58check_decode(step["ext_prv"].get<std::string>());
            ASSERT_TRUE(xprv);
            // The decoded key is version 4, depth 1, fingerprint 4, child number 4, chain code 32
            // and key 33 bytes, 78 in all. The chain code thus starts at 13 and the key field at
            // 45. A private key has a zero byte in front, so its 32 bytes start at 46, while a
            // public key fills all 33 from 45.
            ASSERT_EQ(xprv->size(), 78u);
            EXPECT_EQ(to_hex(key->chain_code()), to_hex(xprv->data() + 13, 32)) << step["path"];
            EXPECT_EQ(to_hex(key->key()), to_hex(xprv->data() + 46, 32)) << step["path"];
            // The public key of the same step.
            auto xpub = protocol::encoding::base58check_decode(step["ext_pub"].get<std::string>());
            ASSERT_TRUE(xpub);
            auto pub = public_key_of(key->key());
            ASSERT_TRUE(pub);
            EXPECT_EQ(to_hex(*pub), to_hex(xpub->data() + 45, 33)) << step["path"];
            ++checked;
        }
    }
    // Without a count, a data file with no usable chains would let the test pass having compared
    // nothing.
    EXPECT_GT(checked, 10);
}

TEST(Bip32, ZcashAccountKeysWithCoinType133)
{
    // m/44'/133'/account' from the seed 00..1f: chain code, public key and its HASH160.
    const auto all = nlohmann::json::parse(read_testdata("zcash-test-vectors/bip_0032.json"));
    const auto seed = seed_0_to_31();
    // The first two rows are headers, so the vectors start at row 2.
    for (std::size_t i = 2; i < all.size(); ++i) {
        const auto& row = all[i];
        const auto account = row[5].get<std::uint32_t>();
        // All three levels are hardened, so the row's plain account number needs the flag added:
        // account 1 becomes 1 | BIP32_HARDENED.
        const std::vector<std::uint32_t> path{44 | BIP32_HARDENED, 133 | BIP32_HARDENED, account | BIP32_HARDENED};
        auto key = bip32_derive(seed, path);
        ASSERT_TRUE(key);
        EXPECT_EQ(to_hex(key->chain_code()), row[0].get<std::string>());
        auto pub = public_key_of(key->key());
        ASSERT_TRUE(pub);
        EXPECT_EQ(to_hex(*pub), row[1].get<std::string>());
        EXPECT_EQ(to_hex(pubkey_hash(*pub)), row[2].get<std::string>());
    }
}

TEST(Bip32, FullPathAddressesOfUnifiedAddressVectors)
{
    // The P2PKH receivers of account 0 sit at m/44'/133'/0'/0/<diversifier index>.
    const auto all = nlohmann::json::parse(read_testdata("zcash-test-vectors/unified_address.json"));
    int checked = 0;
    for (std::size_t i = 2; i < all.size(); ++i) {
        const auto& row = all[i];
        // A null first column means that the address has no P2PKH receiver to compare. Other
        // accounts are skipped because transparent_key_for_coin is given no account and the
        // expected path is that of account 0.
        if (row[0].is_null() || row[8].get<int>() != 0) continue;
        const auto seed = from_hex(row[7].get<std::string>());
        auto secret = transparent_key_for_coin(133, seed, EXTERNAL_CHAIN, row[9].get<std::int32_t>());
        ASSERT_TRUE(secret);
        auto pub = public_key_of(secret->span());
        ASSERT_TRUE(pub);
        EXPECT_EQ(to_hex(pubkey_hash(*pub)), row[0].get<std::string>());
        ++checked;
    }
    // Rows are filtered above, so this makes sure that at least one was compared.
    EXPECT_GT(checked, 0);
}

TEST(Bip32, Zip320ChildAddresses)
{
    // The t-addresses of zip_0320.json: m/44'/133'/account'/0/child from the seed 00..1f.
    const auto all = nlohmann::json::parse(read_testdata("zcash-test-vectors/zip_0320.json"));
    const auto seed = seed_0_to_31();
    for (std::size_t i = 2; i < all.size(); ++i) {
        const auto& row = all[i];
        // Only the first three levels are hardened. The chain and the child index go in as plain
        // numbers, and a flag on either would derive a different key.
        const std::vector<std::uint32_t> path{44 | BIP32_HARDENED, 133 | BIP32_HARDENED,
                                              row[3].get<std::uint32_t>() | BIP32_HARDENED, EXTERNAL_CHAIN,
                                              row[4].get<std::uint32_t>()};
        auto key = bip32_derive(seed, path);
        ASSERT_TRUE(key);
        auto pub = public_key_of(key->key());
        ASSERT_TRUE(pub);
        EXPECT_EQ(to_hex(pubkey_hash(*pub)), row[1].get<std::string>());
    }
}
