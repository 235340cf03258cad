#pragma once
// Constant-time modular inversion by the Bernstein–Yang binary GCD
// ("Fast constant-time gcd computation and modular inversion", 2019), in its
// half-delta form ("hddivsteps": delta starts at 1/2 rather than 1).
//
// Safegcd<N, MODULUS>::invert(x, c) returns c · x^-1 mod MODULUS for
// 0 < x < MODULUS, and 0 for x = 0. The modulus must be odd.
//
// How it works. A divstep maps (delta, f, g), f odd, to
//   (1 - delta, g, (g - f) / 2)   when delta > 0 and g is odd,
//   (1 + delta, f, (g + f) / 2)   when delta <= 0 and g is odd,
//   (1 + delta, f, g / 2)         when g is even.
// Started from f = MODULUS, g = x, it reaches g = 0 with f = ±gcd = ±1 within
// a bounded number of steps, and steps after that leave f alone. Alongside,
// d and e keep f·c = d·x and g·c = e·x (mod MODULUS), starting from d = 0,
// e = c; at the end d·sign(f) = c·x^-1.
//
// The first k divsteps depend only on the low k bits of f and g and on
// delta. So the work goes in batches: STEPS divsteps on the low 64-bit words
// alone give a 2x2 matrix t (scaled by 2^62, entries with |u| + |v| <= 2^62,
// |q| + |r| <= 2^62); the full f, g become t·(f, g) / 2^62 (an exact
// division), and d, e become t·(d, e) / 2^62 mod MODULUS, where a multiple of
// the modulus chosen from MODULUS^-1 mod 2^62 makes the division exact.
// Numbers are kept as signed 62-bit limbs: every limb but the top one in
// [0, 2^62), the top one signed, so the products fit in 128 bits. d and e
// stay in (-2·MODULUS, MODULUS) throughout.
//
// Number of divsteps. The run must be long enough for every input. For
// hddivsteps on 0 <= g <= f <= M with 4257874 <= M <= 2^3805, Pieter Wuille's
// convex-hull analysis (the bound libsecp256k1's inversion relies on, there
// 590 for 256 bits) has verified computationally that
//   floor((3787 · log2(M) + 2166) / 1644)
// divsteps suffice. With M < 2^BITS this is at most
// floor((3787 · BITS + 2166) / 1644): 878 for the 381-bit BLS12-381 base
// field, 588 for the 255-bit scalar field, 581 for the 252-bit Jubjub scalar
// field, run as 15 and 10 batches of 59. (The paper's own proven bound for
// the original divsteps, floor(49 · log2(f^2 + 4g^2) / 34), would need 1100,
// 737 and 729.)
//
// Timing: no branch and no memory index depends on x or c. On x86-64 the
// divsteps are machine code whose only choices are conditional moves;
// elsewhere (and in constant evaluation) masks, passed through value_barrier
// so the compiler cannot turn them back into branches.

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "protocol/src/field/value_barrier.hpp"

namespace protocol::field_detail {

template <std::size_t N, std::array<std::uint64_t, N> MODULUS>
class Safegcd {
public:
    using Limbs = std::array<std::uint64_t, N>;

    static_assert((MODULUS[0] & 1) == 1, "the modulus must be odd");

    // Significant bits of the modulus.
    static constexpr unsigned BITS = [] {
        unsigned bits = 64 * N;
        while (bits > 0 && !((MODULUS[(bits - 1) / 64] >> ((bits - 1) % 64)) & 1)) --bits;
        return bits;
    }();
    static_assert(BITS >= 23 && BITS <= 3805, "outside the range where the divstep bound was verified");

    // Divsteps that suffice for every input (see above), rounded up to whole
    // batches of at most 62.
    static constexpr unsigned DIVSTEPS_NEEDED = (3787 * BITS + 2166) / 1644;
    static constexpr unsigned BATCHES = (DIVSTEPS_NEEDED + 61) / 62;
    static constexpr unsigned STEPS = (DIVSTEPS_NEEDED + BATCHES - 1) / BATCHES;
    static constexpr unsigned DIVSTEPS = BATCHES * STEPS;
    static_assert(STEPS <= 62 && DIVSTEPS >= DIVSTEPS_NEEDED);

    // c · x^-1 mod MODULUS (0 when x = 0); x < MODULUS, c < MODULUS. Constant time.
    static constexpr Limbs invert(const Limbs& x, const Limbs& c)
    {
        Signed62 d{};
        Signed62 e = to_signed62(c);
        Signed62 f = MODULUS62;
        Signed62 g = to_signed62(x);
        std::int64_t zeta = -1;  // -(delta + 1/2), delta = 1/2
        for (unsigned batch = 0; batch < BATCHES; ++batch) {
            Matrix t{};
            zeta = divsteps(zeta, static_cast<std::uint64_t>(f[0]), static_cast<std::uint64_t>(g[0]), t);
            // f and g first: the next batch waits on them, not on d and e.
            apply<false>(f, g, t);
            apply<true>(d, e, t);
        }
        // g = 0 now, and f = ±1 unless x = 0 (then f = MODULUS and d = 0).
        normalize(d, f[L - 1]);
        return from_signed62(d);
    }

private:
    using i64 = std::int64_t;
    using u64 = std::uint64_t;
    using i128 = __int128;

    // Enough 62-bit limbs for a signed value of magnitude below 2^(BITS + 1).
    static constexpr std::size_t L = (BITS + 2 + 61) / 62;
    using Signed62 = std::array<i64, L>;
    static constexpr u64 M62 = ~u64{0} >> 2;

    // (u, v; q, r): (f, g) <- (u·f + v·g, q·f + r·g) / 2^62.
    struct Matrix {
        i64 u, v, q, r;
    };

    static constexpr u64 mask(u64 m)
    {
        if (std::is_constant_evaluated()) return m;
        return value_barrier(m);
    }

    // A non-negative value below 2^(62 L - 1).
    static constexpr Signed62 to_signed62(const Limbs& x)
    {
        Signed62 out{};
        #pragma GCC unroll 8
        for (std::size_t i = 0; i < L; ++i) {
            const std::size_t bit = 62 * i, word = bit / 64, shift = bit % 64;
            u64 v = word < N ? x[word] >> shift : 0;
            if (shift > 2 && word + 1 < N) v |= x[word + 1] << (64 - shift);
            out[i] = static_cast<i64>(v & M62);
        }
        return out;
    }

    // Limbs in [0, 2^62) holding a value below 2^(64 N).
    static constexpr Limbs from_signed62(const Signed62& x)
    {
        Limbs out{};
        #pragma GCC unroll 8
        for (std::size_t i = 0; i < L; ++i) {
            const std::size_t bit = 62 * i, word = bit / 64, shift = bit % 64;
            const u64 v = static_cast<u64>(x[i]);
            if (word < N) out[word] |= v << shift;
            if (shift > 2 && word + 1 < N) out[word + 1] |= v >> (64 - shift);
        }
        return out;
    }

    static constexpr Signed62 MODULUS62 = to_signed62(MODULUS);

    // MODULUS^-1 mod 2^62.
    static constexpr u64 MODULUS_INV62 = [] {
        u64 inv = 1;
        for (int i = 0; i < 7; ++i) inv *= 2 - MODULUS[0] * inv;
        return inv & M62;
    }();
    static_assert(((MODULUS_INV62 * MODULUS[0]) & M62) == 1);

    // STEPS hddivsteps on the low bits f0 (odd) and g0; returns the new zeta
    // and sets t to the transition matrix scaled by 2^62.
    //
    // The steps run in two halves of at most 30. Within a half the matrix
    // entries stay within ±2^30, so each row travels packed in one register,
    // uv = u + v·2^32 and qr = q + r·2^32: adding, negating and doubling a
    // packed row does the same to both entries, and halves the work per step.
    // f and g carry on from the first half into the second (the second needs
    // only their low 30 bits of the 64 - HALF1 still exact); the two halves'
    // matrices are multiplied at the end.
    static constexpr unsigned HALF1 = STEPS / 2, HALF2 = STEPS - HALF1;
    static_assert(HALF2 <= 30, "a packed matrix entry must stay within 2^31");

    static constexpr i64 divsteps(i64 zeta, u64 f0, u64 g0, Matrix& t)
    {
        // Packed, w = zeta + 1: a swap maps w to -w, every other step to w - 1.
        u64 f = f0, g = g0, w = static_cast<u64>(zeta + 1);
        u64 uv = 1, qr = u64{1} << 32;
        half_divsteps<HALF1>(f, g, uv, qr, w);
        const Matrix t1 = unpack(uv, qr);
        uv = 1;
        qr = u64{1} << 32;
        half_divsteps<HALF2>(f, g, uv, qr, w);
        const Matrix t2 = unpack(uv, qr);
        // t2·t1, entries within ±2^STEPS, then scaled from 2^STEPS to 2^62.
        constexpr unsigned SCALE = 62 - STEPS;
        t.u = static_cast<i64>(static_cast<u64>(t2.u * t1.u + t2.v * t1.q) << SCALE);
        t.v = static_cast<i64>(static_cast<u64>(t2.u * t1.v + t2.v * t1.r) << SCALE);
        t.q = static_cast<i64>(static_cast<u64>(t2.q * t1.u + t2.r * t1.q) << SCALE);
        t.r = static_cast<i64>(static_cast<u64>(t2.q * t1.v + t2.r * t1.r) << SCALE);
        return static_cast<i64>(w) - 1;
    }

    // The entries of a packed row: u = the low 32 bits sign-extended, v = the rest.
    static constexpr Matrix unpack(u64 uv, u64 qr)
    {
        const i64 u = static_cast<std::int32_t>(static_cast<std::uint32_t>(uv));
        const i64 q = static_cast<std::int32_t>(static_cast<std::uint32_t>(qr));
        return Matrix{u, (static_cast<i64>(uv) - u) >> 32, q, (static_cast<i64>(qr) - q) >> 32};
    }

    // HALF hddivsteps on packed rows (see divsteps). After step i,
    // uv·(f0, g0) = f·2^i and qr·(f0, g0) = g (entrywise, mod 2^64).
    template <unsigned HALF>
    static constexpr void half_divsteps(u64& f, u64& g, u64& uv, u64& qr, u64& w)
    {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
        if (!std::is_constant_evaluated()) {
            // Conditional moves: the only flags read are by CMOVcc, never by a branch.
            u64 x, y, za, zs;
            asm(".rept %c[steps]\n\t"
                "mov %[f], %[x]\n\t"
                "neg %[x]\n\t"
                "mov %[uv], %[y]\n\t"
                "neg %[y]\n\t"
                "mov %[w], %[za]\n\t"
                "sub $1, %[za]\n\t"            // za = zeta; SF: zeta < 0
                "cmovns %[f], %[x]\n\t"        // x = zeta < 0 ? -f : f
                "cmovns %[uv], %[y]\n\t"
                "mov %[za], %[zs]\n\t"
                "shr $63, %[zs]\n\t"           // zs = 1 when zeta < 0
                "add %[g], %[x]\n\t"           // g ± f
                "add %[qr], %[y]\n\t"
                "neg %[w]\n\t"
                "test %[zs], %[g]\n\t"         // NZ: g odd and zeta < 0, a swap
                "cmovz %[za], %[w]\n\t"
                "cmovnz %[g], %[f]\n\t"
                "cmovnz %[qr], %[uv]\n\t"
                "test $1, %b[g]\n\t"           // NZ: g odd
                "cmovnz %[x], %[g]\n\t"
                "cmovnz %[y], %[qr]\n\t"
                "shr $1, %[g]\n\t"
                "add %[uv], %[uv]\n\t"
                ".endr"
                : [f] "+r"(f), [g] "+q"(g), [uv] "+r"(uv), [qr] "+r"(qr), [w] "+r"(w), [x] "=&r"(x),
                  [y] "=&r"(y), [za] "=&r"(za), [zs] "=&r"(zs)
                : [steps] "i"(HALF)
                : "cc");
            return;
        }
#endif
        for (unsigned i = 0; i < HALF; ++i) {
            const u64 zeta = w - 1;
            const u64 c1 = mask(static_cast<u64>(static_cast<i64>(zeta) >> 63));  // zeta < 0
            const u64 c2 = mask(0 - (g & 1));                                     // g odd
            const u64 swap = c1 & c2;
            const u64 x = g + ((f ^ c1) - c1), y = qr + ((uv ^ c1) - c1);
            w = (zeta & ~swap) | ((0 - w) & swap);
            f ^= (f ^ g) & swap;
            uv ^= (uv ^ qr) & swap;
            g ^= (g ^ x) & c2;
            qr ^= (qr ^ y) & c2;
            g >>= 1;
            uv <<= 1;
        }
    }

    // (a, b) <- t·(a, b) / 2^62: exact for f and g; for d and e (MODULAR)
    // mod MODULUS, keeping both in (-2·MODULUS, MODULUS).
    template <bool MODULAR>
    static constexpr void apply(Signed62& a, Signed62& b, const Matrix& t)
    {
        const i64 u = t.u, v = t.v, q = t.q, r = t.r;
        i128 ca = static_cast<i128>(u) * a[0] + static_cast<i128>(v) * b[0];
        i128 cb = static_cast<i128>(q) * a[0] + static_cast<i128>(r) * b[0];
        // The multiples of the modulus added to a and b.
        i64 ma = 0, mb = 0;
        if constexpr (MODULAR) {
            // MODULUS·(u or v) for a negative a or b keeps the results above -2·MODULUS.
            const i64 sa = static_cast<i64>(mask(static_cast<u64>(a[L - 1] >> 63)));
            const i64 sb = static_cast<i64>(mask(static_cast<u64>(b[L - 1] >> 63)));
            ma = (u & sa) + (v & sb);
            mb = (q & sa) + (r & sb);
            // Less what makes the low 62 bits of t·(a, b) + MODULUS·(ma, mb) zero.
            ma -= static_cast<i64>((MODULUS_INV62 * static_cast<u64>(ca) + static_cast<u64>(ma)) & M62);
            mb -= static_cast<i64>((MODULUS_INV62 * static_cast<u64>(cb) + static_cast<u64>(mb)) & M62);
            ca += static_cast<i128>(MODULUS62[0]) * ma;
            cb += static_cast<i128>(MODULUS62[0]) * mb;
        }
        ca >>= 62;
        cb >>= 62;
        #pragma GCC unroll 8
        for (std::size_t i = 1; i < L; ++i) {
            ca += static_cast<i128>(u) * a[i] + static_cast<i128>(v) * b[i];
            cb += static_cast<i128>(q) * a[i] + static_cast<i128>(r) * b[i];
            if constexpr (MODULAR) {
                ca += static_cast<i128>(MODULUS62[i]) * ma;
                cb += static_cast<i128>(MODULUS62[i]) * mb;
            }
            a[i - 1] = static_cast<i64>(static_cast<u64>(ca) & M62);
            b[i - 1] = static_cast<i64>(static_cast<u64>(cb) & M62);
            ca >>= 62;
            cb >>= 62;
        }
        a[L - 1] = static_cast<i64>(ca);
        b[L - 1] = static_cast<i64>(cb);
    }

    // d in (-2·MODULUS, MODULUS) -> sign · d mod MODULUS in [0, MODULUS), with
    // every limb in [0, 2^62).
    static constexpr void normalize(Signed62& d, i64 sign)
    {
        // Add the modulus when negative, then negate when sign < 0: (-MODULUS, MODULUS).
        const u64 add = mask(static_cast<u64>(d[L - 1] >> 63));
        const u64 negate = mask(static_cast<u64>(sign >> 63));
        #pragma GCC unroll 8
        for (std::size_t i = 0; i < L; ++i) {
            const u64 limb = static_cast<u64>(d[i]) + (static_cast<u64>(MODULUS62[i]) & add);
            d[i] = static_cast<i64>((limb ^ negate) - negate);
        }
        carry_limbs(d);
        // Add the modulus again when still negative: [0, MODULUS).
        const u64 add_again = mask(static_cast<u64>(d[L - 1] >> 63));
        #pragma GCC unroll 8
        for (std::size_t i = 0; i < L; ++i)
            d[i] = static_cast<i64>(static_cast<u64>(d[i]) + (static_cast<u64>(MODULUS62[i]) & add_again));
        carry_limbs(d);
    }

    // Moves each limb's bits above 62 into the next limb (arithmetic shifts).
    static constexpr void carry_limbs(Signed62& d)
    {
        #pragma GCC unroll 8
        for (std::size_t i = 0; i + 1 < L; ++i) {
            d[i + 1] += d[i] >> 62;
            d[i] = static_cast<i64>(static_cast<u64>(d[i]) & M62);
        }
    }
};

}  // namespace protocol::field_detail
