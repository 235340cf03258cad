#pragma once
// The Jubjub point operations of point.cpp on eight points at once, one in
// each lane (fr_lanes.hpp), and the multiplication of eight public points by
// the same secret scalars through their shared multiples (SharedBaseMultiples
// in eight lanes). The formulas, their order and the table scans are those of
// the scalar code, so every lane gives the scalar code's coordinates exactly.
// All lanes take the same path: the scalar digits are the same for every
// lane, and are used only through masks (a full scan of each table).
//
// Bounds (multiples of r) are noted where values are formed; every product's
// inputs multiply to at most 35 r^2, so every product is below 2 r, and so are
// the coordinates X, Y, Z, T of every point.
//
// Internal linkage throughout, as fr_lanes.hpp.

#include <cstddef>
#include <cstdint>

#include "protocol/src/field/fr_lanes.hpp"
#include "protocol/src/jubjub/point_lanes.hpp"

namespace protocol::lanes {
namespace {

template <class V>
struct JubjubLanes {
    using F = FrLanes<V>;
    using E = FrLane<V>;

    struct Extended {
        E x, y, z, t;  // each < 2 r
    };
    // (Y + X, Y - X, Z, 2 d T), each < 4 r.
    struct Niels {
        E y_plus_x, y_minus_x, z, t2d;
    };
    struct Completed {
        E e, f, g, h;  // < 4.5 r, 6.2 r, 3.4 r, 3 r (a doubling's or an addition's)
        Extended to_extended() const { return {F::mul(e, f), F::mul(g, h), F::mul(f, g), F::mul(e, h)}; }
        // T is not formed: a doubling follows, which does not read it.
        Extended to_projective() const { return {F::mul(e, f), F::mul(g, h), F::mul(f, g), e}; }
    };

    static Extended identity() { return {F::zero(), F::one(), F::one(), F::zero()}; }
    static Niels niels_identity() { return {F::one(), F::one(), F::one(), F::zero()}; }

    static Niels niels_from(const Extended& p, const E& d2)
    {
        return {F::add(p.y, p.x), F::template sub<2>(p.y, p.x), p.z, F::mul(p.t, d2)};
    }

    static Completed double_projective(const Extended& p)
    {
        const E a = F::square(p.x);                      // < 1.12 r
        const E b = F::square(p.y);                      // < 1.12 r
        const E zz = F::square(p.z);                     // < 1.12 r; c = 2 zz
        const E s = F::square(F::add(p.x, p.y));         // < 1.46 r
        const E h = F::template combine<3>({}, {&a, &b});          // -a - b, < 3 r
        const E e = F::template combine<3>({&s}, {&a, &b});        // s - a - b, < 4.46 r
        const E g = F::template combine<2>({&b}, {&a});            // b - a, < 3.12 r
        const E f = F::template combine<5>({&b}, {&a, &zz, &zz});  // g - c, < 6.12 r
        return {e, f, g, h};
    }

    static Completed add(const Extended& p, const Niels& q)
    {
        const E a = F::mul(F::template sub<2>(p.y, p.x), q.y_minus_x);  // < 1.46 r
        const E b = F::mul(F::add(p.y, p.x), q.y_plus_x);                // < 1.46 r
        const E c = F::mul(p.t, q.t2d);                                  // < 1.12 r
        const E zz = F::mul(p.z, q.z);                                   // < 1.12 r; d = 2 zz
        return {F::template combine<2>({&b}, {&a}), F::template combine<2>({&zz, &zz}, {&c}),
                F::template combine<0>({&zz, &zz, &c}, {}), F::template combine<0>({&b, &a}, {})};
    }

    // [d] P from [0] P .. [8] P for a digit d in [-8, 8]: a full scan, the
    // digit used only through masks.
    static Niels lookup(const Niels (&table)[9], std::int32_t d)
    {
        const std::uint32_t bits = static_cast<std::uint32_t>(d);
        const std::uint32_t sign = bits >> 31;
        const std::uint64_t abs = (bits ^ (0u - sign)) + sign;
        V masks[9];
        for (std::uint64_t k = 0; k <= 8; ++k) masks[k] = V::splat(equal_mask(abs, k));
        // Each vector of the entry on its own, so that it stays in a register.
        auto scan = [&](E Niels::*coordinate) {
            E r;
            for (std::size_t j = 0; j < 5; ++j) {
                V acc = V::and_(masks[0], (table[0].*coordinate).l[j]);
                for (std::size_t k = 1; k <= 8; ++k) acc = V::or_(acc, V::and_(masks[k], (table[k].*coordinate).l[j]));
                r.l[j] = acc;
            }
            return r;
        };
        const E y_plus_x = scan(&Niels::y_plus_x), y_minus_x = scan(&Niels::y_minus_x), t2d = scan(&Niels::t2d);
        // -P: Y + X and Y - X swapped, 2 d T negated (< 2 r since 2 d T < 1.1 r).
        const V negate = V::splat(field_detail::value_barrier(0 - std::uint64_t{sign}));
        return {F::select(y_plus_x, y_minus_x, negate), F::select(y_minus_x, y_plus_x, negate), scan(&Niels::z),
                F::select(t2d, F::template neg<2>(t2d), negate)};
    }

    static void multiples_table(const Extended& p, const E& d2, Niels (&table)[9])
    {
        table[0] = niels_identity();
        Extended multiple = p;
        for (std::size_t k = 1; k <= 8; ++k) {
            table[k] = niels_from(multiple, d2);
            if (k < 8) multiple = add(multiple, table[1]).to_extended();
        }
    }

    // SharedBaseMultiples in eight lanes.
    struct SharedMultiples {
        static constexpr std::size_t BASES = 4, WINDOWS = 16;
        Niels tables[BASES][9];

        SharedMultiples(const Extended& p, const E& d2)
        {
            Extended base = p;
            for (std::size_t j = 0; j < BASES; ++j) {
                if (j > 0) {
                    Extended proj = base;
                    for (int i = 0; i < 63; ++i) proj = double_projective(proj).to_projective();
                    base = double_projective(proj).to_extended();
                }
                multiples_table(base, d2, tables[j]);
            }
        }

        Extended mul(const std::int8_t (&digits)[64]) const
        {
            Extended acc = identity();
            for (std::size_t w = WINDOWS; w-- > 0;) {
                if (w + 1 < WINDOWS) {
                    Extended proj = double_projective(acc).to_projective();
                    proj = double_projective(proj).to_projective();
                    proj = double_projective(proj).to_projective();
                    acc = double_projective(proj).to_extended();
                }
                for (std::size_t j = 0; j < BASES; ++j) {
                    const Completed sum = add(acc, lookup(tables[j], digits[WINDOWS * j + w]));
                    acc = (j + 1 == BASES && w > 0) ? sum.to_projective() : sum.to_extended();
                }
            }
            return acc;
        }
    };

    static E load_coordinate(const std::uint64_t (&limbs)[4][8])
    {
        V x[4];
        for (std::size_t i = 0; i < 4; ++i) x[i] = V::load(limbs[i]);
        return F::from_montgomery64(x);
    }
    static void store_coordinate(const E& value, std::uint64_t (&limbs)[4][8])
    {
        V x[4];
        F::to_montgomery64(value, x);
        for (std::size_t i = 0; i < 4; ++i) V::store(limbs[i], x[i]);
    }

    // out[k] = [keys[k]] points in every lane.
    static void shared_base_mul(const jubjub::PointLanesData& points, const std::uint64_t (&d2_limbs)[4],
                                const std::int8_t (*const *keys)[64], std::size_t key_count, jubjub::PointLanesData* out)
    {
        V d2v[4];
        for (std::size_t i = 0; i < 4; ++i) d2v[i] = V::splat(d2_limbs[i]);
        const E d2 = F::from_montgomery64(d2v);
        const Extended p{load_coordinate(points.w[0]), load_coordinate(points.w[1]), load_coordinate(points.w[2]),
                         load_coordinate(points.w[3])};
        const SharedMultiples multiples(p, d2);
        for (std::size_t k = 0; k < key_count; ++k) {
            const Extended r = multiples.mul(*keys[k]);
            store_coordinate(r.x, out[k].w[0]);
            store_coordinate(r.y, out[k].w[1]);
            store_coordinate(r.z, out[k].w[2]);
            store_coordinate(r.t, out[k].w[3]);
        }
    }
};

// sqrt_ratio_powers (sqrt_ratio.cpp) in eight lanes, the same operations in
// the same order. Public inputs only (the exponent is a public constant).
template <class V>
struct SqrtRatioLanes {
    using F = FrLanes<V>;
    using E = FrLane<V>;
    using J = JubjubLanes<V>;

    static E square_times(E x, unsigned n)
    {
        for (unsigned i = 0; i < n; ++i) x = F::square(x);
        return x;
    }

    // z^e, 4-bit windows from the top.
    static E pow(const E& z, const Limbs64& e)
    {
        E table[16];
        table[0] = F::one();
        for (std::size_t i = 1; i < 16; ++i) table[i] = F::mul(table[i - 1], z);
        E acc = F::one();
        bool started = false;
        for (std::size_t w = 64; w-- > 0;) {
            const std::size_t digit = (e[w / 16] >> (4 * (w % 16))) & 15;
            if (started) acc = square_times(acc, 4);
            if (digit != 0) {
                acc = started ? F::mul(acc, table[digit]) : table[digit];
                started = true;
            }
        }
        return acc;
    }

    static void powers(const jubjub::FrLanesData& num_limbs, const jubjub::FrLanesData& den_limbs,
                       jubjub::FrLanesData& x_limbs, jubjub::FrLanesData (&b_limbs)[4])
    {
        const E num = J::load_coordinate(num_limbs.w), den = J::load_coordinate(den_limbs.w);
        const E d2 = F::mul(F::square(den), den);
        const E d4 = F::mul(square_times(d2, 2), d2);
        const E d8 = F::mul(square_times(d4, 4), d4);
        const E d16 = F::mul(square_times(d8, 8), d8);
        const E d32 = F::mul(square_times(d16, 16), d16);
        const E z = F::mul(num, F::mul(F::square(d32), den));
        const E w = F::mul(pow(z, Fr::T_MINUS_1_HALF), d32);
        const E x = F::mul(w, num);
        E b = F::mul(F::mul(x, w), den);
        J::store_coordinate(x, x_limbs.w);
        for (std::size_t k = 0; k < 4; ++k) {
            if (k > 0) b = square_times(b, 8);
            J::store_coordinate(b, b_limbs[k].w);
        }
    }
};

}  // namespace
}  // namespace protocol::lanes
