// Keys, addresses and ciphertexts from outside: malformed ones are refused,
// outputs that are not ours are simply not found.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>

#include "protocol/src/sapling/address_encoding.hpp"
#include "protocol/src/sapling/note_encryption.hpp"
#include "protocol/src/sapling/zip32.hpp"
#include "tests/support/testdata.hpp"

using namespace protocol;
using namespace protocol::sapling;
using testsupport::from_hex;
using testsupport::to_hex;

namespace {

DiversifiableFullViewingKey account(std::uint8_t n)
{
    std::vector<std::uint8_t> seed(32, n);
    return ExtendedSpendingKey::master(seed).derive_child(n | HARDENED).to_diversifiable_full_viewing_key();
}

std::optional<PaymentAddress> address_of(const std::string& hex)
{
    const auto b = from_hex(hex);
    if (b.size() != 43) return std::nullopt;
    return PaymentAddress::from_bytes(std::span<const std::uint8_t, 43>(b.data(), 43));
}

const std::string VALID_PK_D = "308e119d72992b560d2650ffe0be7f3542fd97003cb7cc3abff81a7f9037f3ea";
// v = 1, u = 0: the identity, and v = q (the field modulus): not canonical.
const std::string IDENTITY = "0100000000000000000000000000000000000000000000000000000000000000";
const std::string V_IS_Q = "01000000fffffffffe5bfeff02a4bd5305d8a10908d83933487d9d2953a7ed73";
// (0, -1): of order 2.
const std::string ORDER_TWO = "00000000fffffffffe5bfeff02a4bd5305d8a10908d83933487d9d2953a7ed73";

}  // namespace

TEST(SaplingKeysInput, PaymentAddressBytes)
{
    const std::string d0(22, '0');
    const std::string d1 = "0101010101010101010101";
    struct Case {
        std::string hex;
        bool ok;
    };
    const Case cases[] = {
        {d0 + VALID_PK_D, true},
        {d1 + VALID_PK_D, false},                          // diversifier without a base
        {d0 + std::string(64, '0'), false},                // not a point
        {d0 + IDENTITY, false},
        {d0 + ORDER_TWO, false},
        {d0 + V_IS_Q, false},
        {d0 + VALID_PK_D.substr(0, 62) + "ff", false},     // sign bit flipped onto another v
    };
    for (const auto& c : cases) EXPECT_EQ(address_of(c.hex).has_value(), c.ok) << c.hex;
}

TEST(SaplingKeysInput, AddressTexts)
{
    const auto doc = nlohmann::json::parse(testsupport::read_testdata("zcash-encodings/address_encodings.json"));
    const auto& valid = doc.at("sapling_payment_address");
    const std::string raw = valid.at("payment_address_bytes");
    const std::pair<const char*, const char*> hrps[] = {
        {"mainnet", "zs"}, {"testnet", "ztestsapling"}, {"regtest", "zregtestsapling"}};
    for (const auto& [net, hrp] : hrps) {
        const std::string text = valid.at("encodings").at(net);
        const auto a = decode_payment_address(hrp, text);
        ASSERT_TRUE(a) << text << ": " << a.error().message;
        EXPECT_EQ(to_hex(a->to_bytes()), raw);
        EXPECT_EQ(encode_payment_address(hrp, *a), text);
        EXPECT_FALSE(decode_payment_address(hrp, doc.at("sapling_all_zero_payload").at("encodings").at(net).get<std::string>()));
        EXPECT_FALSE(decode_payment_address(std::string(hrp) == "zs" ? "ztestsapling" : "zs", text));
    }
    EXPECT_FALSE(
        decode_payment_address("zs", doc.at("sapling_invalid_diversifier_address").at("encoded_mainnet").get<std::string>()));

    const std::string text = valid.at("encodings").at("mainnet");
    const unsigned seed = std::random_device{}();
    std::mt19937 rng(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::string alphabet = "qpzry9x8gf2tvdw0s3jn54khce6mua7l1ZQ";
    for (int i = 0; i < 300; ++i) {
        std::string t = text;
        t[rng() % t.size()] = alphabet[rng() % alphabet.size()];
        if (rng() % 4 == 0) t.resize(rng() % t.size());
        auto a = decode_payment_address("zs", t);
        if (a) {
            EXPECT_EQ(t, text);
        }
    }
}

TEST(SaplingKeysInput, ViewingKeyBytes)
{
    const auto good = account(3).to_bytes();
    EXPECT_TRUE(DiversifiableFullViewingKey::from_bytes(good));
    auto with = [&](std::size_t at, const std::string& hex) {
        auto b = good;
        const auto p = from_hex(hex);
        std::copy(p.begin(), p.end(), b.begin() + at);
        return DiversifiableFullViewingKey::from_bytes(b).has_value();
    };
    EXPECT_FALSE(with(0, IDENTITY));    // ak
    EXPECT_FALSE(with(0, ORDER_TWO));
    EXPECT_FALSE(with(32, V_IS_Q));     // nk
    EXPECT_FALSE(with(32, std::string(64, '0')));
    EXPECT_TRUE(with(64, std::string(64, '0')));  // ovk and dk are any bytes
    EXPECT_TRUE(with(96, std::string(64, 'f')));
}

TEST(SaplingKeysInput, MangledOutputsAreNotOursNeverAnError)
{
    const auto bob = account(2);
    const auto alice = account(1);
    Rseed rseed;
    rseed.bytes[5] = 9;
    const auto note = *Note::from_parts(bob.default_address().second, 5000, rseed);
    const Bytes32 cv = curve::encode(value_commitment(5000, random_scalar()));
    const auto sealed = *encrypt_note(note, Memo{0xF6}, cv, alice.ovk());
    const Bytes32 cmu = note.cmu();
    const PreparedIncomingViewingKey ivk(bob.ivk());
    std::vector<std::uint8_t> enc(sealed.enc_ciphertext.begin(), sealed.enc_ciphertext.end());
    std::vector<std::uint8_t> out(sealed.out_ciphertext.begin(), sealed.out_ciphertext.end());
    ASSERT_TRUE(try_note_decryption(ivk, {cv, cmu, sealed.epk, enc, out}));
    ASSERT_TRUE(try_output_recovery(alice.ovk(), {cv, cmu, sealed.epk, enc, out}));

    // Wrong lengths.
    const std::vector<std::uint8_t> short_enc(enc.begin(), enc.end() - 1);
    EXPECT_FALSE(try_note_decryption(ivk, {cv, cmu, sealed.epk, short_enc, out}));
    EXPECT_FALSE(try_output_recovery(alice.ovk(), {cv, cmu, sealed.epk, enc, {}}));
    EXPECT_FALSE(try_note_decryption(ivk, {cv, cmu, sealed.epk, {}, {}}));

    const unsigned seed = std::random_device{}();
    std::mt19937 rng(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    for (int i = 0; i < 200; ++i) {
        Bytes32 c = cv, m = cmu, e = sealed.epk;
        auto en = enc;
        auto ou = out;
        switch (rng() % 5) {
        case 0: e[rng() % 32] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
        case 1: m[rng() % 32] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
        case 2: en[rng() % en.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
        case 3: ou[rng() % ou.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
        default: c[rng() % 32] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
        }
        const OutputView v{c, m, e, en, ou};
        const auto found = try_note_decryption(ivk, v);
        // Only cv and the out-ciphertext are outside what the recipient checks.
        if (found) {
            EXPECT_TRUE(m == cmu && e == sealed.epk && en == enc);
        }
        const auto recovered = try_output_recovery(alice.ovk(), v);
        if (recovered) {
            EXPECT_TRUE(c == cv && m == cmu && e == sealed.epk && en == enc && ou == out);
        }
    }
}
