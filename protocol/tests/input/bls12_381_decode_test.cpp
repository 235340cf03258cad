// Point decoders on hostile bytes: every 48/96/192-byte input gives a point or
// an error value; whatever decodes is a valid subgroup point that re-encodes to
// the same bytes.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "protocol/src/bls12_381/g1.hpp"
#include "protocol/src/bls12_381/g2.hpp"
#include "tests/support/testdata.hpp"

namespace {

using namespace protocol::bls12_381;

// Fixed, so that a failing run repeats with the same inputs.
constexpr std::uint64_t SEED = 0xdec0de;

std::vector<std::uint8_t> from_hex(const std::string& h) { return testsupport::from_hex(h); }

// The first byte, 0x1a, leaves the top three bits clear. The encoding keeps its flags there: 0x80
// compressed, 0x40 infinity, 0x20 sign. The generator's 0x17 thus becomes 0x97 when compressed.
const std::string P_HEX =
    "1a0111ea397fe69a4b1ba7b6434bacd764774b84f38512bf6730d2a0f6b0f6241eabfffeb153ffffb9feffffffffaaab";
const std::string G1_X =
    "17f1d3a73197d7942695638c4fa9ac0fc3688c4f9774b905a14e3a3f171bac586c55e83ff97a1aeffb3af00adb22c6bb";
const std::string G1_Y =
    "08b3f481e3aaa0f1a09e30ed741d8ae4fcf5e095d5d00af600db18cb2c04b3edd03cc744a2888ae40caa232946c5e7e1";
// 96 hex digits are 48 zero bytes. substr(2) drops one byte to make room for a flag byte in front.
const std::string ZERO48(96, '0');

struct Case {
    const char* name;
    std::string hex;
    const char* error;  // nullptr: decodes
};

TEST(Bls12381Decode, G1RefusesBadEncodings)
{
    // x = 0 gives y^2 = 4, a curve point of order 3 outside G1.
    std::string order3 = "80" + ZERO48.substr(2);
    // Reduced modulo p this x would be 0, the order-3 point above, so a decoder that reduced
    // instead of refusing would end with the subgroup message and not the canonical one.
    std::string p_with_flag = P_HEX;
    p_with_flag[0] = '9';  // 0x9a: compressed flag over x = p
    // Each refused row expects one exact message, so the table fixes the order of the checks as
    // well as the refusal. For x = 3 the right-hand side is 27 + 4 = 31, which has no square root
    // in the field.
    const Case compressed[] = {
        {"generator", "97f1d3a73197d7942695638c4fa9ac0fc3688c4f9774b905a14e3a3f171bac586c55e83ff97a1aeffb3af00adb22c6bb", nullptr},
        {"identity", "c0" + ZERO48.substr(2), nullptr},
        {"no compression flag", G1_X, "point encoding lacks the compression flag"},
        {"identity with sign", "e0" + ZERO48.substr(2), "point at infinity with the sign flag"},
        {"identity with data", "c0" + ZERO48.substr(2, 92) + "01", "point at infinity with non-zero coordinates"},
        {"x equal to p", p_with_flag, "point coordinate is not canonical"},
        {"x off the curve", "80" + ZERO48.substr(2, 92) + "03", "point is not on the curve"},
        {"outside the subgroup", order3, "point is not in the prime-order subgroup"},
    };
    for (const auto& c : compressed) {
        SCOPED_TRACE(c.name);
        auto bytes = from_hex(c.hex);
        // The fixed-size span below trusts its pointer, so a mistyped hex constant has to stop the
        // test here before 48 bytes are read.
        ASSERT_EQ(bytes.size(), 48u);
        auto r = g1_from_compressed(std::span<const std::uint8_t, 48>(bytes.data(), 48));
        if (c.error) {
            // Must be an ASSERT, because the next line reads error(), which exists only on a
            // refusal.
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().message, c.error);
        } else {
            EXPECT_TRUE(r.has_value());
        }
    }
    // Without the subgroup check the order-3 point decodes.
    auto bytes = from_hex(order3);
    // Proves that the refusal in the table came from the subgroup check alone and that the earlier
    // checks let this point through.
    EXPECT_TRUE(g1_from_compressed(std::span<const std::uint8_t, 48>(bytes.data(), 48), SubgroupCheck::no).has_value());

    // Uncompressed points are x then y, 48 bytes each, with flags only in the first byte of x.
    // With y = p the point would also fail the curve equation once reduced, so that row shows that
    // canonical form is checked first.
    const Case uncompressed[] = {
        {"generator", G1_X + G1_Y, nullptr},
        {"compression flag", "97f1d3a73197d7942695638c4fa9ac0fc3688c4f9774b905a14e3a3f171bac586c55e83ff97a1aeffb3af00adb22c6bb" + G1_Y,
         "point encoding has the compression flag"},
        {"sign flag", "37f1d3a73197d7942695638c4fa9ac0fc3688c4f9774b905a14e3a3f171bac586c55e83ff97a1aeffb3af00adb22c6bb" + G1_Y,
         "uncompressed point with the sign flag"},
        {"y equal to p", G1_X + P_HEX, "point coordinate is not canonical"},
        {"off the curve", G1_X + G1_X, "point is not on the curve"},
        {"identity", "40" + ZERO48.substr(2) + ZERO48, nullptr},
    };
    for (const auto& c : uncompressed) {
        SCOPED_TRACE(c.name);
        auto b = from_hex(c.hex);
        ASSERT_EQ(b.size(), 96u);
        auto r = g1_from_uncompressed(std::span<const std::uint8_t, 96>(b.data(), 96));
        if (c.error) {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().message, c.error);
        } else {
            EXPECT_TRUE(r.has_value());
        }
    }
}

// Decodes, and checks that a success is a sound point with the same encoding.
template <std::size_t N, class Decode, class Encode, class Torsion>
void check_any(const std::array<std::uint8_t, N>& bytes, Decode decode, Encode encode, Torsion torsion_free, int& accepted)
{
    // N comes from the array argument and fixes the span's extent, so passing an array of the
    // wrong length for a decoder fails to compile.
    auto r = decode(std::span<const std::uint8_t, N>(bytes));
    if (!r) {
        EXPECT_FALSE(r.error().message.empty());
        return;
    }
    // The caller's counter runs across all calls, which lets the test prove at the end that this
    // half of the function was reached.
    ++accepted;
    EXPECT_TRUE(r->is_on_curve());
    EXPECT_TRUE(torsion_free(*r));
    // Equality with the input means that no second byte string is accepted for the same point.
    EXPECT_EQ(encode(*r), bytes);
}

TEST(Bls12381Decode, RandomAndMutatedInputsNeverCrash)
{
    std::mt19937_64 rng(SEED);
    SCOPED_TRACE(testing::Message() << "seed " << SEED);
    // The wrappers let check_any call each decoder with one argument, which leaves the subgroup
    // check at its default.
    auto g1c = [](auto b) { return g1_from_compressed(b); };
    auto g1u = [](auto b) { return g1_from_uncompressed(b); };
    auto g2c = [](auto b) { return g2_from_compressed(b); };
    auto g2u = [](auto b) { return g2_from_uncompressed(b); };
    auto t1 = [](const G1Affine& p) { return g1_is_torsion_free_var(p); };
    auto t2 = [](const G2Affine& p) { return g2_is_torsion_free_var(p); };

    // Valid seeds: multiples of the generators.
    std::vector<G1Affine> p1;
    std::vector<G2Affine> p2;
    G1Projective a(g1_generator());
    G2Projective b(g2_generator());
    // Each step doubles and adds the generator, so the seeds are the multiples 1, 3, 7 and 15 in
    // both groups.
    for (int i = 0; i < 4; ++i) {
        p1.push_back(a.to_affine());
        p2.push_back(b.to_affine());
        a = a.doubled() + G1Projective(g1_generator());
        b = b.doubled() + G2Projective(g2_generator());
    }

    int accepted = 0;
    // Works on a copy and flips one to three bits. Two flips can hit the same bit and cancel, so
    // an unchanged, valid encoding may come back.
    auto mutate = [&](auto bytes) {
        int flips = 1 + static_cast<int>(rng() % 3);
        for (int f = 0; f < flips; ++f) {
            // One time in eight the first byte is chosen outright, because the flag bits there
            // would seldom be hit by a uniform choice over up to 192 bytes.
            std::size_t pos = rng() % 8 == 0 ? 0 : rng() % bytes.size();
            bytes[pos] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        }
        return bytes;
    };
    // The argument only supplies the length; its contents are overwritten.
    auto random_bytes = [&](auto bytes) {
        for (auto& x : bytes) x = static_cast<std::uint8_t>(rng());
        // The mask is 0x3f or 0xbf. Both clear the infinity bit; the second keeps the compression
        // bit as it was drawn and does not set it.
        if (rng() % 2) bytes[0] &= 0x3f | (rng() % 2 ? 0x80 : 0x00);  // give the flags a chance
        // 0xe1 keeps the three flags and the lowest bit, so the leading coordinate starts with
        // 0x00 or 0x01, below the modulus's 0x1a.
        if (rng() % 4 == 0) bytes[0] &= 0xe1;                           // and the coordinates a chance to be canonical
        return bytes;
    };
    // Eight inputs a round make 1200 in all: a mutated and a random one for each group and each
    // form.
    for (int i = 0; i < 150; ++i) {
        const auto& q1 = p1[i % p1.size()];
        const auto& q2 = p2[i % p2.size()];
        check_any(mutate(g1_to_compressed(q1)), g1c, g1_to_compressed, t1, accepted);
        check_any(mutate(g1_to_uncompressed(q1)), g1u, g1_to_uncompressed, t1, accepted);
        check_any(mutate(g2_to_compressed(q2)), g2c, g2_to_compressed, t2, accepted);
        check_any(mutate(g2_to_uncompressed(q2)), g2u, g2_to_uncompressed, t2, accepted);
        check_any(random_bytes(std::array<std::uint8_t, 48>{}), g1c, g1_to_compressed, t1, accepted);
        check_any(random_bytes(std::array<std::uint8_t, 96>{}), g1u, g1_to_uncompressed, t1, accepted);
        check_any(random_bytes(std::array<std::uint8_t, 96>{}), g2c, g2_to_compressed, t2, accepted);
        check_any(random_bytes(std::array<std::uint8_t, 192>{}), g2u, g2_to_uncompressed, t2, accepted);
    }
    // Sign-bit flips of compressed points stay valid, so some inputs must decode.
    EXPECT_GT(accepted, 0);
}

}  // namespace
