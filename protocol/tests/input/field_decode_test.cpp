// Decoding field elements from outside bytes: canonical values only, and any
// input gives a value or a refusal.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "protocol/src/field/fq.hpp"
#include "protocol/src/field/fr.hpp"
#include "protocol/src/field/fs.hpp"

using namespace protocol;

namespace {

constexpr std::uint64_t SEED = 0xdec0'de00'f1e1'd5ULL;

// Limbs are 64 bits wide, least significant first. Byte 9, for example, is bits 8 to 15 of x[1].
// Nothing is reduced, so values at or above the modulus can be written out too.
template <class F>
std::array<std::uint8_t, F::BYTES> le_bytes(const typename F::Limbs& x)
{
    std::array<std::uint8_t, F::BYTES> out{};
    for (std::size_t i = 0; i < F::BYTES; ++i) out[i] = static_cast<std::uint8_t>(x[i / 8] >> (8 * (i % 8)));
    return out;
}

template <class F>
std::array<std::uint8_t, F::BYTES> reversed(std::array<std::uint8_t, F::BYTES> b)
{
    std::reverse(b.begin(), b.end());
    return b;
}

// Computes the modulus plus or minus a small distance on raw limbs. The final carry or borrow is
// dropped, so delta has to stay small enough not to wrap the whole number.
template <class F>
typename F::Limbs modulus_plus(std::int64_t delta)
{
    typename F::Limbs m = F::MODULUS, d{}, out{};
    if (delta >= 0) {
        d[0] = static_cast<std::uint64_t>(delta);
        field_detail::add_carry(out, m, d);
    } else {
        d[0] = static_cast<std::uint64_t>(-delta);
        field_detail::sub_borrow(out, m, d);
    }
    return out;
}

template <class F>
class FieldDecodeTest : public ::testing::Test {};
using Fields = ::testing::Types<Fq, Fr, Fs>;
TYPED_TEST_SUITE(FieldDecodeTest, Fields);

}  // namespace

TYPED_TEST(FieldDecodeTest, RefusesNonCanonicalValues)
{
    using F = TypeParam;
    typename F::Limbs all_ones;
    all_ones.fill(~0ULL);
    // The boundary lies between modulus - 1, the largest accepted value, and the modulus itself,
    // which would be a second encoding of zero.
    struct Case {
        typename F::Limbs value;
        bool accepted;
    } cases[] = {
        {typename F::Limbs{}, true},
        {modulus_plus<F>(-1), true},
        {modulus_plus<F>(0), false},
        {modulus_plus<F>(1), false},
        {modulus_plus<F>(1LL << 40), false},
        {all_ones, false},
    };
    for (const auto& c : cases) {
        auto le = le_bytes<F>(c.value);
        auto from_le = F::from_bytes_le(le);
        // The same number goes through the big-endian reader, so both must agree on each case.
        auto from_be = F::from_bytes_be(reversed<F>(le));
        EXPECT_EQ(from_le.has_value(), c.accepted);
        EXPECT_EQ(from_be.has_value(), c.accepted);
        if (from_le) {
            EXPECT_EQ(from_le->to_bytes_le(), le);
        }
    }
}

TYPED_TEST(FieldDecodeTest, EveryInputGivesAValueOrARefusal)
{
    using F = TypeParam;
    std::mt19937_64 rng(SEED);
    SCOPED_TRACE("seed " + std::to_string(SEED));
    const auto near = le_bytes<F>(F::MODULUS);
    for (int i = 0; i < 20000; ++i) {
        std::array<std::uint8_t, F::BYTES> b{};
        // Odd rounds are fully random. Even rounds differ from the modulus in exactly one bit:
        // clearing a set bit gives a value below it, setting a clear bit one above it.
        if (i % 2) {
            for (auto& x : b) x = static_cast<std::uint8_t>(rng());
        } else {
            // Mutations of the modulus hit the boundary often.
            b = near;
            b[rng() % F::BYTES] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        }
        auto le = F::from_bytes_le(b);
        if (le) {
            EXPECT_EQ(le->to_bytes_le(), b);
        }
        // The same bytes read in the other order are usually a different number, so this result is
        // only checked by its own round trip.
        auto be = F::from_bytes_be(b);
        if (be) {
            EXPECT_EQ(be->to_bytes_be(), b);
        }
        // Canonical exactly when below the modulus (compare as big-endian bytes).
        auto rev = reversed<F>(b);
        auto mod_be = reversed<F>(near);
        // Lexicographic order matches numeric order only with the most significant byte first and
        // equal lengths, hence the reversed copies. The comparison does not depend on the field
        // code's own range check.
        EXPECT_EQ(le.has_value(), std::lexicographical_compare(rev.begin(), rev.end(), mod_be.begin(), mod_be.end()));
        // Only 32-byte fields compile this branch. The value fills the low half of the 64
        // little-endian bytes and the rest stays zero, so the number is unchanged.
        if constexpr (F::BYTES == 32) {
            std::array<std::uint8_t, 64> wide{};
            std::copy(b.begin(), b.end(), wide.begin());
            // A canonical value reduces to itself.
            if (le) {
                EXPECT_EQ(F::from_bytes_wide_le(wide), *le);
            }
        }
    }
}
