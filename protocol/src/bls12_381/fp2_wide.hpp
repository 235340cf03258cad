#pragma once
// Unreduced Fq2 products for lazy reduction up the tower: each coefficient a
// Wide<Fq> (below p·R), reduced once when the result is complete. As with
// Wide, the operations write into a destination r; r may be one of the wide
// inputs except where a function says otherwise.

#include "protocol/src/bls12_381/fp2.hpp"
#include "protocol/src/field/wide.hpp"

namespace protocol::bls12_381 {

using FqWide = Wide<Fq>;

struct Fq2Wide;

#ifdef VORLANE_FIELD_ADX
// The MULX/ADCX/ADOX texts of wide.hpp for a whole Fq2 product, square and
// reduction, out of line (one copy of each text instead of one in every
// tower product).
void mul_adx(Fq2Wide& r, const Fq2& a, const Fq2& b);
void square_adx(Fq2Wide& r, const Fq2& a);
void reduce_adx(Fq2& r, const Fq2Wide& x);
// The reduced product a·b in one text.
void mul_reduce_adx(Fq2& r, const Fq2& a, const Fq2& b);
#endif

struct Fq2Wide {
    FqWide c0;
    FqWide c1;

    // Karatsuba with u^2 = -1: a0 b0 - a1 b1 and (a0 + a1)(b0 + b1) - a0 b0 - a1 b1,
    // the sums left unreduced (below 2p).
    VORLANE_WIDE_INLINE static void mul(Fq2Wide& r, const Fq2& a, const Fq2& b)
    {
#ifdef VORLANE_FIELD_ADX
        if (field_detail::cpu_has_adx()) {
            mul_adx(r, a, b);
            return;
        }
#endif
        FqWide t1, t;
        FqWide::mul(r.c0, a.c0, b.c0);
        FqWide::mul(t1, a.c1, b.c1);
        FqWide::mul(r.c1, FqWide::sum(a.c0, a.c1), FqWide::sum(b.c0, b.c1));
        // a0 b1 + a1 b0 is never negative.
        FqWide::add_nowrap(t, r.c0, t1);
        FqWide::sub_nowrap(r.c1, r.c1, t);
        FqWide::sub(r.c0, r.c0, t1);
    }
    // (a0 + a1)(a0 - a1) + 2 a0 a1 u.
    VORLANE_WIDE_INLINE static void square(Fq2Wide& r, const Fq2& a)
    {
#ifdef VORLANE_FIELD_ADX
        if (field_detail::cpu_has_adx()) {
            square_adx(r, a);
            return;
        }
#endif
        FqWide::mul(r.c0, FqWide::sum(a.c0, a.c1), FqWide::difference(a.c0, a.c1));
        FqWide::mul(r.c1, FqWide::sum(a.c0, a.c0), a.c1.montgomery_limbs());
    }

    VORLANE_WIDE_INLINE static void add(Fq2Wide& r, const Fq2Wide& x, const Fq2Wide& y)
    {
        FqWide::add(r.c0, x.c0, y.c0);
        FqWide::add(r.c1, x.c1, y.c1);
    }
    VORLANE_WIDE_INLINE static void sub(Fq2Wide& r, const Fq2Wide& x, const Fq2Wide& y)
    {
        FqWide::sub(r.c0, x.c0, y.c0);
        FqWide::sub(r.c1, x.c1, y.c1);
    }
    // r = x·xi with xi = 1 + u; r must not be x.
    VORLANE_WIDE_INLINE static void mul_by_nonresidue(Fq2Wide& r, const Fq2Wide& x)
    {
        FqWide::sub(r.c0, x.c0, x.c1);
        FqWide::add(r.c1, x.c0, x.c1);
    }
    // r = x·xi + y; r must not be x.
    VORLANE_WIDE_INLINE static void mul_by_nonresidue_add(Fq2Wide& r, const Fq2Wide& x, const Fq2Wide& y)
    {
        FqWide::add(r.c1, y.c1, x.c0);
        FqWide::add(r.c1, r.c1, x.c1);
        FqWide::add(r.c0, y.c0, x.c0);
        FqWide::sub(r.c0, r.c0, x.c1);
    }

    // a·b - x - y, reduced: Karatsuba's sum of cross products when a and b are
    // sums of factors and x, y the products of the parts.
    VORLANE_WIDE_INLINE static Fq2 product_minus(const Fq2& a, const Fq2& b, const Fq2Wide& x, const Fq2Wide& y)
    {
        Fq2Wide u;
        mul(u, a, b);
        sub(u, u, x);
        sub(u, u, y);
        return u.reduce();
    }

    VORLANE_WIDE_INLINE Fq2 reduce() const
    {
#ifdef VORLANE_FIELD_ADX
        if (field_detail::cpu_has_adx()) {
            Fq2 r;
            reduce_adx(r, *this);
            return r;
        }
#endif
        return {c0.reduce(), c1.reduce()};
    }
};

}  // namespace protocol::bls12_381
