// Decoding Jubjub points from outside bytes.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "protocol/src/jubjub/group_hash.hpp"
#include "protocol/src/jubjub/point.hpp"
#include "tests/support/testdata.hpp"

using namespace protocol;
using namespace protocol::jubjub;
using testsupport::from_hex;

namespace {

constexpr std::uint64_t SEED = 0x7a7a'0216'beef'0001ULL;

std::array<std::uint8_t, 32> bytes32(const std::string& hex)
{
    auto b = from_hex(hex);
    std::array<std::uint8_t, 32> a{};
    std::copy(b.begin(), b.end(), a.begin());
    return a;
}

}  // namespace

TEST(JubjubDecode, CanonicalAndZip216Rules)
{
    const std::string r_le = "01000000fffffffffe5bfeff02a4bd5305d8a10908d83933487d9d2953a7ed73";
    const std::string r_minus_1_le = "00000000fffffffffe5bfeff02a4bd5305d8a10908d83933487d9d2953a7ed73";
    struct Case {
        const char* what;
        std::string hex;
        bool zip216;       // from_bytes accepts
        bool pre_zip216;   // from_bytes_pre_zip216 accepts
    } cases[] = {
        {"identity (0, 1)", "0100000000000000000000000000000000000000000000000000000000000000", true, true},
        {"(0, 1) with the sign bit", "0100000000000000000000000000000000000000000000000000000000000080", false, true},
        {"(0, -1)", r_minus_1_le, true, true},
        {"(0, -1) with the sign bit", "00000000fffffffffe5bfeff02a4bd5305d8a10908d83933487d9d2953a7edf3", false, true},
        {"v = r", r_le, false, false},
        {"v = r with the sign bit", "01000000fffffffffe5bfeff02a4bd5305d8a10908d83933487d9d2953a7edf3", false, false},
        {"v = 2^255 - 1", std::string(62, 'f') + "7f", false, false},
        {"spending key generator", "30b5f2aaad325630bcdddbce4d67656d05fd1cc2d037bb5375b6e96d9e01a1d7", true, true},
    };
    for (const auto& c : cases) {
        const auto b = bytes32(c.hex);
        auto strict = Point::from_bytes(b);
        auto lax = Point::from_bytes_pre_zip216(b);
        EXPECT_EQ(strict.has_value(), c.zip216) << c.what;
        EXPECT_EQ(lax.has_value(), c.pre_zip216) << c.what;
        if (strict) {
            EXPECT_EQ(testsupport::to_hex(strict->to_bytes()), c.hex) << c.what;
        } else {
            EXPECT_FALSE(strict.error().message.empty());
        }
    }
    // The lax decoder maps the sign-bit forms of (0, 1) and (0, -1) to the points themselves.
    EXPECT_TRUE(Point::from_bytes_pre_zip216(bytes32(cases[1].hex))->is_identity());
    EXPECT_EQ(*Point::from_bytes_pre_zip216(bytes32(cases[3].hex)), *Point::from_bytes(bytes32(r_minus_1_le)));
    // (0, -1) is on the curve but of order 2: refused where the subgroup is required.
    EXPECT_FALSE(Point::from_bytes_torsion_free(bytes32(r_minus_1_le)).has_value());
    EXPECT_TRUE(Point::from_bytes_torsion_free(bytes32(cases[0].hex)).has_value());
}

TEST(JubjubDecode, OffCurveValuesAreRefused)
{
    // v decodes exactly when (v^2 - 1) / (d v^2 + 1) is a square.
    for (std::uint64_t n = 2; n < 60; ++n) {
        const Fr v = Fr::from_u64(n);
        const Fr u2 = (v.square() - Fr::one()) * *(edwards_d() * v.square() + Fr::one()).invert();
        const auto p = Point::from_bytes(v.to_bytes_le());
        EXPECT_EQ(p.has_value(), u2.legendre() == 1) << n;
    }
}

TEST(JubjubDecode, EveryInputGivesAPointOrAnError)
{
    std::mt19937_64 rng(SEED);
    SCOPED_TRACE("seed " + std::to_string(SEED));
    const auto good = generator(Generator::spending_key).to_bytes();
    int accepted = 0;
    for (int i = 0; i < 1200; ++i) {
        std::array<std::uint8_t, 32> b;
        if (i % 2) {
            for (auto& x : b) x = static_cast<std::uint8_t>(rng());
        } else {
            b = good;
            b[rng() % 32] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        }
        auto p = Point::from_bytes(b);
        auto lax = Point::from_bytes_pre_zip216(b);
        auto sub = Point::from_bytes_torsion_free(b);
        if (p) {
            ++accepted;
            EXPECT_EQ(p->to_bytes(), b);  // only canonical encodings decode
            EXPECT_TRUE(lax.has_value());
            EXPECT_EQ(sub.has_value(), p->is_torsion_free());
        } else {
            EXPECT_FALSE(sub.has_value());
        }
    }
    // About half of all v are on the curve.
    EXPECT_GT(accepted, 300);
}
