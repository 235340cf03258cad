#include "protocol/src/bls12_381/fp12.hpp"

#include "protocol/src/bls12_381/fp6_wide.hpp"
#include "protocol/src/bls12_381/frobenius.hpp"

namespace protocol::bls12_381 {

const FrobeniusConstants& frobenius_constants()
{
    static const FrobeniusConstants constants = [] {
        const FqLimbs p_minus_1 = fq_modulus_minus_one();
        const Fq2 xi{Fq::one(), Fq::one()};
        FrobeniusConstants k;
        k.fq6_c1 = xi.pow_var(limbs_div_small(p_minus_1, 3));
        k.fq6_c2 = k.fq6_c1.square();
        k.fq12_c1 = xi.pow_var(limbs_div_small(p_minus_1, 6));
        k.psi_x = *k.fq6_c1.invert();
        k.psi_y = *xi.pow_var(limbs_div_small(p_minus_1, 2)).invert();
        // (p^k - 1)/3 = p (p^(k-1) - 1)/3 + (p - 1)/3, and the p-th power
        // of an Fq2 element is its conjugate; likewise for the sixth roots.
        Fq2 gamma = k.fq6_c1, delta = k.fq12_c1;
        for (std::size_t power = 1; power < k.fq12_power.size(); ++power) {
            if (power > 1) {
                gamma = gamma.conjugate() * k.fq6_c1;
                delta = delta.conjugate() * k.fq12_c1;
            }
            auto& c = k.fq12_power[power];
            c[0] = Fq2::one();
            c[1] = gamma;
            c[2] = gamma.square();
            c[3] = delta;
            c[4] = gamma * delta;
            c[5] = c[2] * delta;
        }
        return k;
    }();
    return constants;
}

namespace {

// Karatsuba over Fq6 with w^2 = v: from t0 = a0 b0, t1 = a1 b1 and
// t2 = (a0 + a1)(b0 + b1), unreduced, the product (t0 + t1 v) + (t2 - t0 - t1) w.
// Overwrites t2.
Fq12 karatsuba_reduce(const Fq6Wide& t0, const Fq6Wide& t1, Fq6Wide& t2)
{
    Fq12 out;
    Fq6Wide::sub(t2, t2, t0);
    Fq6Wide::sub(t2, t2, t1);
    out.c1 = t2.reduce();
    // t0 + t1 v = (t0.c0 + t1.c2 xi, t0.c1 + t1.c0, t0.c2 + t1.c1)
    Fq2Wide r;
    Fq2Wide::mul_by_nonresidue_add(r, t1.c2, t0.c0);
    out.c0.c0 = r.reduce();
    Fq2Wide::add(r, t0.c1, t1.c0);
    out.c0.c1 = r.reduce();
    Fq2Wide::add(r, t0.c2, t1.c1);
    out.c0.c2 = r.reduce();
    return out;
}

}  // namespace

Fq12 Fq12::operator*(const Fq12& o) const
{
    Fq6Wide t0, t1, t2;
    Fq6Wide::mul(t0, c0, o.c0);
    Fq6Wide::mul(t1, c1, o.c1);
    Fq6Wide::mul(t2, c0 + c1, o.c0 + o.c1);
    return karatsuba_reduce(t0, t1, t2);
}

Fq12 Fq12::square() const
{
    Fq6 ab = c0 * c1;
    Fq6 r0 = (c0 + c1) * (c0 + c1.mul_by_nonresidue()) - ab - ab.mul_by_nonresidue();
    return {r0, ab + ab};
}

namespace {

// Squaring in Fq4 = Fq2[s]/(s^2 - xi): returns (a + b s)^2.
inline void fq4_square(const Fq2& a, const Fq2& b, Fq2& r0, Fq2& r1)
{
    Fq2Wide t0, t1, u, r;
    Fq2Wide::square(t0, a);
    Fq2Wide::square(t1, b);
    Fq2Wide::mul_by_nonresidue_add(r, t1, t0);
    r0 = r.reduce();
    Fq2Wide::square(u, a + b);
    Fq2Wide::sub(u, u, t0);
    Fq2Wide::sub(u, u, t1);
    r1 = u.reduce();
}

}  // namespace

Fq12 Fq12::cyclotomic_square() const
{
    // Granger and Scott, "Faster squaring in the cyclotomic subgroup of sixth
    // degree extensions": view Fq12 as Fq4^3 over the pairs (z0,z1), (z2,z3), (z4,z5).
    Fq2 z0 = c0.c0, z4 = c0.c1, z3 = c0.c2;
    Fq2 z2 = c1.c0, z1 = c1.c1, z5 = c1.c2;
    Fq2 t0, t1, t2, t3;
    fq4_square(z0, z1, t0, t1);
    z0 = t0 - z0;
    z0 = z0.doubled() + t0;
    z1 = t1 + z1;
    z1 = z1.doubled() + t1;
    fq4_square(z2, z3, t0, t1);
    fq4_square(z4, z5, t2, t3);
    z4 = t0 - z4;
    z4 = z4.doubled() + t0;
    z5 = t1 + z5;
    z5 = z5.doubled() + t1;
    t0 = t3.mul_by_nonresidue();
    z2 = t0 + z2;
    z2 = z2.doubled() + t0;
    z3 = t2 - z3;
    z3 = z3.doubled() + t2;
    return {{z0, z4, z3}, {z2, z1, z5}};
}

Fq12 Fq12::mul_by_014(const Fq2& l0, const Fq2& l1, const Fq2& l4) const
{
    Fq6Wide t0, t1, t2;
    Fq6Wide::mul_by_01(t0.c0, t0.c1, t0.c2, c0, l0, l1);
    // c1 l4 v = (c1.c2 l4 xi, c1.c0 l4, c1.c1 l4)
    Fq2Wide u;
    Fq2Wide::mul(u, c1.c2, l4);
    Fq2Wide::mul_by_nonresidue(t1.c0, u);
    Fq2Wide::mul(t1.c1, c1.c0, l4);
    Fq2Wide::mul(t1.c2, c1.c1, l4);
    Fq6Wide::mul_by_01(t2.c0, t2.c1, t2.c2, c0 + c1, l0, l1 + l4);
    return karatsuba_reduce(t0, t1, t2);
}

Fq12 Fq12::mul_014_by_014(const Fq2& l0, const Fq2& l1, const Fq2& l4, const Fq2& m0, const Fq2& m1,
                           const Fq2& m4)
{
    // l0 m0 + xi l4 m4, l0 m1 + l1 m0, l1 m1 at 1, v, v^2; l0 m4 + l4 m0 and
    // l1 m4 + l4 m1 at v w and v^2 w; the sums of cross products by Karatsuba.
    Fq2Wide x00, x11, x44, r;
    Fq2Wide::mul(x00, l0, m0);
    Fq2Wide::mul(x11, l1, m1);
    Fq2Wide::mul(x44, l4, m4);
    Fq12 out;
    Fq2Wide::mul_by_nonresidue_add(r, x44, x00);
    out.c0.c0 = r.reduce();
    out.c0.c1 = Fq2Wide::product_minus(l0 + l1, m0 + m1, x00, x11);
    out.c0.c2 = x11.reduce();
    out.c1.c0 = Fq2::zero();
    out.c1.c1 = Fq2Wide::product_minus(l0 + l4, m0 + m4, x00, x44);
    out.c1.c2 = Fq2Wide::product_minus(l1 + l4, m1 + m4, x11, x44);
    return out;
}

Fq12 Fq12::mul_by_01245(const Fq12& g) const
{
    Fq6Wide t0, t1, t2;
    Fq6Wide::mul(t0, c0, g.c0);
    // g.c1 = (g4 + g5 v) v, so t1 = c1 (g4 + g5 v) shifted by v.
    Fq2Wide u;
    Fq6Wide::mul_by_01(t1.c1, t1.c2, u, c1, g.c1.c1, g.c1.c2);
    Fq2Wide::mul_by_nonresidue(t1.c0, u);
    Fq6Wide::mul(t2, c0 + c1, Fq6{g.c0.c0, g.c0.c1 + g.c1.c1, g.c0.c2 + g.c1.c2});
    return karatsuba_reduce(t0, t1, t2);
}

Fq12 Fq12::frobenius(int power) const
{
    // The p^12-th power map is the identity.
    if (power <= 0 || power % 12 == 0) return *this;
    const std::size_t k = static_cast<std::size_t>(power % 12);
    const auto& c = frobenius_constants().fq12_power[k];
    auto coefficient = [&](const Fq2& x, std::size_t at) {
        const Fq2 y = k % 2 ? x.conjugate() : x;
        return at == 0 ? y : y * c[at];
    };
    return {{coefficient(c0.c0, 0), coefficient(c0.c1, 1), coefficient(c0.c2, 2)},
            {coefficient(c1.c0, 3), coefficient(c1.c1, 4), coefficient(c1.c2, 5)}};
}

std::optional<Fq12> Fq12::invert() const
{
    auto d = (c0.square() - c1.square().mul_by_nonresidue()).invert();
    if (!d) return std::nullopt;
    return Fq12{c0 * *d, -(c1 * *d)};
}

}  // namespace protocol::bls12_381
