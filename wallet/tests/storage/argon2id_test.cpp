/*
 * Holds the vector Argon2id code to the portable code, which serves as the reference for each
 * derived key. Where the vector code accepts the parameters, it, the portable code and the general
 * entry point must agree on the key. Where it declines them, the entry point has to fall back to
 * the portable code and give that key. A difference between the routes would mean that a wallet
 * file written through one could not be opened through the other.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "wallet/src/storage/argon2id.hpp"
#include "wallet/src/storage/base64.hpp"
#include "wallet/src/storage/wallet_file.hpp"

namespace {

using Key = std::array<std::uint8_t, wallet::FILE_KEY_BYTES>;

// The reference key for a set of parameters. The expectation inside reports a refusal at once, so
// a failed derivation isn't mistaken for a differing key.
Key portable(std::string_view pass, std::span<const std::uint8_t> salt, const wallet::Argon2idCost& cost)
{
    Key key{};
    auto done = wallet::argon2id_portable(key, pass, salt, cost);
    EXPECT_TRUE(done.has_value()) << done.error();
    return key;
}

// A repeatable salt of any length, starting 11, 48, 85. The bytes wrap at 256, and since 37 is odd
// none repeats within the first 256.
std::vector<std::uint8_t> counting_salt(std::size_t size)
{
    std::vector<std::uint8_t> salt(size);
    for (std::size_t i = 0; i < size; ++i) salt[i] = static_cast<std::uint8_t>(i * 37 + 11);
    return salt;
}

}  // namespace

TEST(Argon2id, VectorCodeGivesThePortableKeyForTheFilesCosts)
{
    // The golden file's salt (bytes 0..15) at the cost a save writes and at
    // the fast-test cost, another salt, and a non-ASCII passphrase taken as
    // given.
    const auto golden_salt = wallet::base64_decode("AAECAwQFBgcICQoLDA0ODw==");
    ASSERT_TRUE(golden_salt.has_value());
    ASSERT_EQ(golden_salt->size(), wallet::FILE_SALT_BYTES);
    const std::string pass = " pass\xC3\xA9 ";
    const wallet::Argon2idCost saved{wallet::KDF_M_COST_KIB, wallet::KDF_T_COST, wallet::KDF_P_COST};
    const wallet::Argon2idCost fast{wallet::FAST_KDF_M_COST_KIB, wallet::FAST_KDF_T_COST, wallet::KDF_P_COST};
    const auto other_salt = counting_salt(wallet::FILE_SALT_BYTES);
    struct Case {
        std::span<const std::uint8_t> salt;
        wallet::Argon2idCost cost;
    };
    // The vector code has to accept all three combinations, so this test fails where it can't run.
    // The entry point is compared with the same key, whichever route it picks.
    for (const auto& [salt, cost] : {Case{*golden_salt, saved}, Case{*golden_salt, fast}, Case{other_salt, fast}}) {
        const std::string what = std::to_string(cost.m_cost_kib) + " KiB x " + std::to_string(cost.t_cost);
        Key vector{};
        ASSERT_TRUE(wallet::argon2id_vector(vector, pass, salt, cost)) << what;
        EXPECT_EQ(vector, portable(pass, salt, cost)) << what;
        Key chosen{};
        ASSERT_TRUE(wallet::argon2id(chosen, pass, salt, cost).has_value()) << what;
        EXPECT_EQ(chosen, vector) << what;
    }
    // The empty passphrase as well.
    Key vector{};
    ASSERT_TRUE(wallet::argon2id_vector(vector, "", *golden_salt, fast));
    EXPECT_EQ(vector, portable("", *golden_salt, fast));
}

TEST(Argon2id, ParametersOutsideTheVectorCodeGoToThePortableCode)
{
    const std::string pass = "correct horse battery";
    struct Case {
        const char* what;
        std::size_t salt_size;
        wallet::Argon2idCost cost;
    };
    // The memory cost is the same throughout. What puts a case outside the vector code is more
    // than one lane or a salt that isn't 16 bytes long.
    const std::vector<Case> cases = {
        {"4 lanes", 16, {8192, 1, 4}},
        {"8-byte salt", 8, {8192, 1, 1}},
        {"17-byte salt", 17, {8192, 2, 1}},
        {"32-byte salt, 2 lanes", 32, {8192, 1, 2}},
    };
    for (const auto& c : cases) {
        const auto salt = counting_salt(c.salt_size);
        Key vector{};
        // Filled with a marker so that the zero key expected below proves that a refusal clears
        // the buffer, and doesn't merely leave it as it was.
        vector.fill(0xAA);
        EXPECT_FALSE(wallet::argon2id_vector(vector, pass, salt, c.cost)) << c.what;
        EXPECT_EQ(vector, Key{}) << c.what;
        Key chosen{};
        ASSERT_TRUE(wallet::argon2id(chosen, pass, salt, c.cost).has_value()) << c.what;
        EXPECT_EQ(chosen, portable(pass, salt, c.cost)) << c.what;
        // Rules out that both routes left their keys at the initial zeros and so only seemed to
        // agree.
        EXPECT_NE(chosen, Key{}) << c.what;
    }
    // The portable code's refusals keep their messages.
    Key key{};
    // Argon2 requires a salt of at least 8 bytes. With 4, the fallback refuses as well, and its
    // text must reach the caller.
    auto short_salt = wallet::argon2id(key, pass, counting_salt(4), {8192, 1, 1});
    ASSERT_FALSE(short_salt.has_value());
    EXPECT_EQ(short_salt.error(), "salt is too short");
}
