#include "protocol/src/bls12_381/fp6.hpp"

#include "protocol/src/bls12_381/frobenius.hpp"

namespace protocol::bls12_381 {

Fq6 Fq6::operator*(const Fq6& o) const
{
    Fq2 t0 = c0 * o.c0;
    Fq2 t1 = c1 * o.c1;
    Fq2 t2 = c2 * o.c2;
    Fq2 r0 = ((c1 + c2) * (o.c1 + o.c2) - t1 - t2).mul_by_nonresidue() + t0;
    Fq2 r1 = (c0 + c1) * (o.c0 + o.c1) - t0 - t1 + t2.mul_by_nonresidue();
    Fq2 r2 = (c0 + c2) * (o.c0 + o.c2) - t0 - t2 + t1;
    return {r0, r1, r2};
}

Fq6 Fq6::square() const
{
    // Chung and Hasan, SQR2.
    Fq2 s0 = c0.square();
    Fq2 ab = c0 * c1;
    Fq2 s1 = ab.doubled();
    Fq2 s2 = (c0 - c1 + c2).square();
    Fq2 bc = c1 * c2;
    Fq2 s3 = bc.doubled();
    Fq2 s4 = c2.square();
    return {s3.mul_by_nonresidue() + s0, s4.mul_by_nonresidue() + s1, s1 + s2 + s3 - s0 - s4};
}

Fq6 Fq6::mul_by_01(const Fq2& b0, const Fq2& b1) const
{
    Fq2 t0 = c0 * b0;
    Fq2 t1 = c1 * b1;
    Fq2 r0 = (c2 * b1).mul_by_nonresidue() + t0;
    Fq2 r1 = (c0 + c1) * (b0 + b1) - t0 - t1;
    Fq2 r2 = c2 * b0 + t1;
    return {r0, r1, r2};
}

Fq6 Fq6::mul_by_1(const Fq2& b1) const
{
    return {(c2 * b1).mul_by_nonresidue(), c0 * b1, c1 * b1};
}

Fq6 Fq6::frobenius() const
{
    const auto& k = frobenius_constants();
    return {c0.frobenius(), c1.frobenius() * k.fq6_c1, c2.frobenius() * k.fq6_c2};
}

std::optional<Fq6> Fq6::invert() const
{
    Fq2 a = c0.square() - (c1 * c2).mul_by_nonresidue();
    Fq2 b = c2.square().mul_by_nonresidue() - c0 * c1;
    Fq2 c = c1.square() - c0 * c2;
    Fq2 f = c0 * a + (c2 * b + c1 * c).mul_by_nonresidue();
    auto f_inv = f.invert();
    if (!f_inv) return std::nullopt;
    return Fq6{a * *f_inv, b * *f_inv, c * *f_inv};
}

}  // namespace protocol::bls12_381
