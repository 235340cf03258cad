#pragma once
// Shared facts about BLS12-381 used by the towers, the groups and the pairing.
// Constants that follow from the field modulus (Frobenius coefficients, the
// cube root of unity, exponents such as (p - 1)/2) are derived at start-up
// from the modulus itself rather than transcribed.

#include <array>
#include <cstddef>
#include <cstdint>

#include "protocol/src/field/fq.hpp"
#include "protocol/src/field/fr.hpp"

namespace protocol::bls12_381 {

// The curve parameter x = -0xd201000000010000 (negative): p and r are
// polynomials in x, and the ate loop runs over the bits of |x|.
inline constexpr std::uint64_t X_ABS = 0xd201000000010000ULL;
inline constexpr bool X_IS_NEGATIVE = true;

using FqLimbs = std::array<std::uint64_t, 6>;

// Small fixed-width integer helpers on little-endian limbs.
template <std::size_t N>
constexpr std::array<std::uint64_t, N> limbs_sub_small(std::array<std::uint64_t, N> a, std::uint64_t b)
{
    for (std::size_t i = 0; i < N && b != 0; ++i) {
        std::uint64_t old = a[i];
        a[i] = old - b;
        b = old < b ? 1 : 0;
    }
    return a;
}

template <std::size_t N>
constexpr std::array<std::uint64_t, N> limbs_div_small(const std::array<std::uint64_t, N>& a, std::uint64_t d)
{
    std::array<std::uint64_t, N> q{};
    unsigned __int128 rem = 0;
    for (std::size_t i = N; i-- > 0;) {
        unsigned __int128 cur = (rem << 64) | a[i];
        q[i] = static_cast<std::uint64_t>(cur / d);
        rem = cur % d;
    }
    return q;
}

// True when a > b.
template <std::size_t N>
constexpr bool limbs_greater(const std::array<std::uint64_t, N>& a, const std::array<std::uint64_t, N>& b)
{
    for (std::size_t i = N; i-- > 0;) {
        if (a[i] != b[i]) return a[i] > b[i];
    }
    return false;
}

// p - 1 as canonical limbs.
inline FqLimbs fq_modulus_minus_one()
{
    return (-Fq::one()).to_canonical_limbs();
}

// True when the canonical value of a exceeds (p - 1)/2: the "lexicographically
// largest" of a pair of square roots, as the compressed encodings use it.
bool fq_lexicographically_largest(const Fq& a);

}  // namespace protocol::bls12_381
