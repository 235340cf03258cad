#pragma once
// Fq6 = Fq2[v]/(v^3 - xi) with xi = 1 + u.

#include <optional>

#include "protocol/src/bls12_381/fp2.hpp"

namespace protocol::bls12_381 {

struct Fq6 {
    Fq2 c0;
    Fq2 c1;
    Fq2 c2;

    static Fq6 zero() { return {Fq2::zero(), Fq2::zero(), Fq2::zero()}; }
    static Fq6 one() { return {Fq2::one(), Fq2::zero(), Fq2::zero()}; }

    Fq6 operator+(const Fq6& o) const { return {c0 + o.c0, c1 + o.c1, c2 + o.c2}; }
    Fq6 operator-(const Fq6& o) const { return {c0 - o.c0, c1 - o.c1, c2 - o.c2}; }
    Fq6 operator-() const { return {-c0, -c1, -c2}; }
    Fq6 operator*(const Fq6& o) const;
    Fq6 square() const;
    // Multiplication by v.
    Fq6 mul_by_nonresidue() const { return {c2.mul_by_nonresidue(), c0, c1}; }
    // Multiplication by b0 + b1 v and by b1 v (sparse factors of the line functions).
    Fq6 mul_by_01(const Fq2& b0, const Fq2& b1) const;
    Fq6 mul_by_1(const Fq2& b1) const;
    Fq6 frobenius() const;

    bool is_zero() const { return c0.is_zero() & c1.is_zero() & c2.is_zero(); }
    bool operator==(const Fq6& o) const { return (c0 == o.c0) & (c1 == o.c1) & (c2 == o.c2); }
    std::optional<Fq6> invert() const;
};

}  // namespace protocol::bls12_381
