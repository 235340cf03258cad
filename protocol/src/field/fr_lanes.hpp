#pragma once
// Eight elements of Fr side by side, one in each lane of a vector of eight
// 64-bit words, for running the same computation on eight inputs at once.
//
// An element is five limbs of 52 bits (radix 2^52), limb j of all lanes in
// one vector, in Montgomery form with R' = 2^260: x is held as x R' mod r.
// The product is a Montgomery product built on the 52-bit multiply-add pair
// madd52lo / madd52hi (lo: acc + the low 52 bits of a b; hi: acc + bits
// 52..103, for 52-bit a and b), the shape of the AVX-512 IFMA instructions.
//
// The lane type V supplies the word operations, every one branch-free:
//   zero(), splat(u64), add, sub, and_, or_, andnot(m, a) = ~m & a,
//   srli<n>, slli<n>, srai<n> (arithmetic), madd52lo, madd52hi.
// One lane type uses the IFMA instructions, another plain 64-bit words with
// the same results (lanes_portable.hpp); the algorithm here is the same for
// both, so its branches and memory indices can be checked on the portable one.
//
// Values are lazily reduced: limbs are always normalised (< 2^52, so they can
// be multiplied), but a value may exceed r. A product of inputs below a r and
// b r gives less than (1 + a b r / R') r < (1 + 0.0284 a b) r, which is below
// 2 r whenever a b <= 35; callers keep their values within such bounds (the
// point formulas state theirs). Subtraction adds a multiple k r of the
// modulus that exceeds the subtrahend's bound. to_canonical gives r's
// canonical residue.
//
// Everything here has internal linkage: the file is compiled both with and
// without the IFMA target, and no copy may be shared between the two.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "protocol/src/field/fr.hpp"
#include "protocol/src/field/value_barrier.hpp"

namespace protocol::lanes {
namespace {

constexpr std::size_t LANES = 8;
constexpr std::uint64_t MASK52 = (std::uint64_t{1} << 52) - 1;

using Limbs52 = std::array<std::uint64_t, 5>;
using Limbs64 = std::array<std::uint64_t, 4>;

constexpr Limbs52 radix52(const Limbs64& x)
{
    return {x[0] & MASK52, ((x[0] >> 52) | (x[1] << 12)) & MASK52, ((x[1] >> 40) | (x[2] << 24)) & MASK52,
            ((x[2] >> 28) | (x[3] << 36)) & MASK52, x[3] >> 16};
}

// 2^k mod r, canonical.
constexpr Limbs64 pow2_mod_r(unsigned k)
{
    Limbs64 x{1, 0, 0, 0};
    for (unsigned i = 0; i < k; ++i) x = field_detail::double_mod(x, FrParams::MODULUS);
    return x;
}

// k r in normalised radix-2^52 limbs (k r < 2^260).
constexpr Limbs52 times_modulus(std::uint64_t k)
{
    const Limbs52 p = radix52(FrParams::MODULUS);
    Limbs52 out{};
    std::uint64_t carry = 0;
    for (std::size_t j = 0; j < 5; ++j) {
        const std::uint64_t t = p[j] * k + carry;
        out[j] = j < 4 ? (t & MASK52) : t;
        carry = t >> 52;
    }
    return out;
}

struct FrLaneConstants {
    static constexpr Limbs52 P = radix52(FrParams::MODULUS);
    // -r^-1 mod 2^52.
    static constexpr std::uint64_t INV52 = Fr::INV & MASK52;
    // 1 in the lanes' form (R' mod r).
    static constexpr Limbs52 ONE = radix52(pow2_mod_r(260));
    // Montgomery factors between the scalar field's form (R = 2^256) and the
    // lanes' (R' = 2^260): x R times 2^264 / R' gives x R', x R' times
    // 2^256 / R' gives x R.
    static constexpr Limbs52 TO_LANES = radix52(pow2_mod_r(264));
    static constexpr Limbs52 FROM_LANES = radix52(pow2_mod_r(256));
};

static_assert(times_modulus(8)[4] < (std::uint64_t{1} << 52), "8 r fits five limbs");

template <class V>
struct FrLane {
    V l[5];
};

// An all-ones mask when a == b, zero otherwise, for small values (< 2^63);
// no branch.
inline std::uint64_t equal_mask(std::uint64_t a, std::uint64_t b)
{
    return field_detail::value_barrier(0 - (((a ^ b) - 1) >> 63));
}

template <class V>
struct FrLanes {
    using E = FrLane<V>;

    static E constant(const Limbs52& c)
    {
        E r;
        for (std::size_t j = 0; j < 5; ++j) r.l[j] = V::splat(c[j]);
        return r;
    }
    static E zero() { return constant(Limbs52{}); }
    static E one() { return constant(FrLaneConstants::ONE); }

    // Carries out of every limb into the next; limbs may be negative
    // (two's complement) as long as the value is not.
    static E normalized(V t0, V t1, V t2, V t3, V t4)
    {
        const V m = V::splat(MASK52);
        t1 = V::add(t1, V::template srai<52>(t0));
        t0 = V::and_(t0, m);
        t2 = V::add(t2, V::template srai<52>(t1));
        t1 = V::and_(t1, m);
        t3 = V::add(t3, V::template srai<52>(t2));
        t2 = V::and_(t2, m);
        t4 = V::add(t4, V::template srai<52>(t3));
        t3 = V::and_(t3, m);
        return {{t0, t1, t2, t3, t4}};
    }

    static E add(const E& a, const E& b)
    {
        return normalized(V::add(a.l[0], b.l[0]), V::add(a.l[1], b.l[1]), V::add(a.l[2], b.l[2]),
                          V::add(a.l[3], b.l[3]), V::add(a.l[4], b.l[4]));
    }
    static E doubled(const E& a) { return add(a, a); }

    // a - b + K r, for b < K r.
    template <std::uint64_t K>
    static E sub(const E& a, const E& b)
    {
        static constexpr Limbs52 kr = times_modulus(K);
        V t[5];
        for (std::size_t j = 0; j < 5; ++j) t[j] = V::sub(V::add(a.l[j], V::splat(kr[j])), b.l[j]);
        return normalized(t[0], t[1], t[2], t[3], t[4]);
    }
    // K r - b, for b < K r.
    template <std::uint64_t K>
    static E neg(const E& b)
    {
        return sub<K>(zero(), b);
    }

    // The sum of plus minus the sum of minus, plus K r, with one carry pass,
    // for a sum of minus below K r (a few operands: limbs stay far from 2^63).
    template <std::uint64_t K>
    static E combine(std::initializer_list<const E*> plus, std::initializer_list<const E*> minus)
    {
        static constexpr Limbs52 kr = times_modulus(K);
        V t[5];
        for (std::size_t j = 0; j < 5; ++j) {
            t[j] = V::splat(kr[j]);
            for (const E* x : plus) t[j] = V::add(t[j], x->l[j]);
            for (const E* x : minus) t[j] = V::sub(t[j], x->l[j]);
        }
        return normalized(t[0], t[1], t[2], t[3], t[4]);
    }

    // a b / R' mod r, lazily reduced (see the bounds above).
    static E mul(const E& a, const E& b)
    {
        const V z = V::zero();
        V t0 = z, t1 = z, t2 = z, t3 = z, t4 = z, t5 = z;
        const V inv = V::splat(FrLaneConstants::INV52);
        const V p0 = V::splat(FrLaneConstants::P[0]), p1 = V::splat(FrLaneConstants::P[1]),
                p2 = V::splat(FrLaneConstants::P[2]), p3 = V::splat(FrLaneConstants::P[3]),
                p4 = V::splat(FrLaneConstants::P[4]);
#pragma GCC unroll 5
        for (std::size_t i = 0; i < 5; ++i) {
            const V bi = b.l[i];
            t0 = V::madd52lo(t0, a.l[0], bi);
            t1 = V::madd52lo(t1, a.l[1], bi);
            t2 = V::madd52lo(t2, a.l[2], bi);
            t3 = V::madd52lo(t3, a.l[3], bi);
            t4 = V::madd52lo(t4, a.l[4], bi);
            t1 = V::madd52hi(t1, a.l[0], bi);
            t2 = V::madd52hi(t2, a.l[1], bi);
            t3 = V::madd52hi(t3, a.l[2], bi);
            t4 = V::madd52hi(t4, a.l[3], bi);
            t5 = V::madd52hi(t5, a.l[4], bi);
            // m = -t0 / r mod 2^52 makes t0 + m r divisible by 2^52.
            const V m = V::madd52lo(z, t0, inv);
            t0 = V::madd52lo(t0, m, p0);
            t1 = V::madd52lo(t1, m, p1);
            t2 = V::madd52lo(t2, m, p2);
            t3 = V::madd52lo(t3, m, p3);
            t4 = V::madd52lo(t4, m, p4);
            t1 = V::madd52hi(t1, m, p0);
            t2 = V::madd52hi(t2, m, p1);
            t3 = V::madd52hi(t3, m, p2);
            t4 = V::madd52hi(t4, m, p3);
            t5 = V::madd52hi(t5, m, p4);
            // Drop the zero limb.
            t0 = V::add(t1, V::template srli<52>(t0));
            t1 = t2;
            t2 = t3;
            t3 = t4;
            t4 = t5;
            t5 = z;
        }
        return normalized(t0, t1, t2, t3, t4);
    }
    // a^2 / R' mod r as mul(a, a) gives it (the same value: both are
    // (a^2 + M r) / R' for the one M < R' that makes it whole), with each
    // cross product formed once and doubled: the whole square first, then
    // the Montgomery rounds.
    static E square(const E& a)
    {
        const V z = V::zero();
        V t[10] = {z, z, z, z, z, z, z, z, z, z};
#pragma GCC unroll 5
        for (std::size_t i = 0; i < 5; ++i) {
#pragma GCC unroll 5
            for (std::size_t j = i + 1; j < 5; ++j) {
                t[i + j] = V::madd52lo(t[i + j], a.l[i], a.l[j]);
                t[i + j + 1] = V::madd52hi(t[i + j + 1], a.l[i], a.l[j]);
            }
        }
#pragma GCC unroll 10
        for (std::size_t k = 1; k < 10; ++k) t[k] = V::template slli<1>(t[k]);
#pragma GCC unroll 5
        for (std::size_t i = 0; i < 5; ++i) {
            t[2 * i] = V::madd52lo(t[2 * i], a.l[i], a.l[i]);
            t[2 * i + 1] = V::madd52hi(t[2 * i + 1], a.l[i], a.l[i]);
        }
        const V inv = V::splat(FrLaneConstants::INV52);
        const V p[5] = {V::splat(FrLaneConstants::P[0]), V::splat(FrLaneConstants::P[1]),
                        V::splat(FrLaneConstants::P[2]), V::splat(FrLaneConstants::P[3]),
                        V::splat(FrLaneConstants::P[4])};
#pragma GCC unroll 5
        for (std::size_t i = 0; i < 5; ++i) {
            const V m = V::madd52lo(z, t[i], inv);
#pragma GCC unroll 5
            for (std::size_t j = 0; j < 5; ++j) {
                t[i + j] = V::madd52lo(t[i + j], m, p[j]);
                t[i + j + 1] = V::madd52hi(t[i + j + 1], m, p[j]);
            }
            t[i + 1] = V::add(t[i + 1], V::template srli<52>(t[i]));
        }
        return normalized(t[5], t[6], t[7], t[8], t[9]);
    }

    // b where the mask is all ones, a where it is zero (per lane).
    static E select(const E& a, const E& b, V mask)
    {
        E r;
        for (std::size_t j = 0; j < 5; ++j) r.l[j] = V::or_(V::andnot(mask, a.l[j]), V::and_(mask, b.l[j]));
        return r;
    }

    // a mod r for a < 2 r.
    static E reduced_once(const E& a)
    {
        V t[5];
        for (std::size_t j = 0; j < 5; ++j) t[j] = V::sub(a.l[j], V::splat(FrLaneConstants::P[j]));
        const E d = normalized(t[0], t[1], t[2], t[3], t[4]);
        // A negative difference (a < r) keeps a.
        return select(d, a, V::template srai<63>(d.l[4]));
    }

    // The 256-bit number of four 64-bit limbs (one vector per limb) in five
    // limbs of 52 bits, unchanged: read as a lane value it is that number
    // over R'.
    static E split64(const V (&x)[4])
    {
        const V m = V::splat(MASK52);
        return {{V::and_(x[0], m), V::and_(V::or_(V::template srli<52>(x[0]), V::template slli<12>(x[1])), m),
                 V::and_(V::or_(V::template srli<40>(x[1]), V::template slli<24>(x[2])), m),
                 V::and_(V::or_(V::template srli<28>(x[2]), V::template slli<36>(x[3])), m),
                 V::template srli<16>(x[3])}};
    }
    // From the scalar field's Montgomery limbs, one vector per 64-bit limb.
    static E from_montgomery64(const V (&x)[4]) { return mul(split64(x), constant(FrLaneConstants::TO_LANES)); }
    // To the scalar field's Montgomery limbs (canonical), for any lazily
    // reduced a < 2^260: the product with 2^256 is below 2 r.
    static void to_montgomery64(const E& a, V (&out)[4])
    {
        const E c = reduced_once(mul(a, constant(FrLaneConstants::FROM_LANES)));
        out[0] = V::or_(c.l[0], V::template slli<52>(c.l[1]));
        out[1] = V::or_(V::template srli<12>(c.l[1]), V::template slli<40>(c.l[2]));
        out[2] = V::or_(V::template srli<24>(c.l[2]), V::template slli<28>(c.l[3]));
        out[3] = V::or_(V::template srli<36>(c.l[3]), V::template slli<16>(c.l[4]));
    }
};

}  // namespace
}  // namespace protocol::lanes
