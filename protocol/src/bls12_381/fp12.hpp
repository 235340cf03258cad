#pragma once
// Fq12 = Fq6[w]/(w^2 - v), the target field of the pairing.

#include <optional>

#include "protocol/src/bls12_381/fp6.hpp"

namespace protocol::bls12_381 {

struct Fq12 {
    Fq6 c0;
    Fq6 c1;

    static Fq12 zero() { return {Fq6::zero(), Fq6::zero()}; }
    static Fq12 one() { return {Fq6::one(), Fq6::zero()}; }

    Fq12 operator*(const Fq12& o) const;
    Fq12& operator*=(const Fq12& o) { return *this = *this * o; }
    Fq12 square() const;
    // Squaring for elements of the cyclotomic subgroup (after the easy part of
    // the final exponentiation), after Granger and Scott.
    Fq12 cyclotomic_square() const;
    // The inverse in the cyclotomic subgroup.
    Fq12 conjugate() const { return {c0, -c1}; }
    // Multiplication by the sparse element l0 + l1 v + l4 v w that a line function gives.
    Fq12 mul_by_014(const Fq2& l0, const Fq2& l1, const Fq2& l4) const;
    // The product of two such sparse elements, (l0 + l1 v + l4 v w)(m0 + m1 v + m4 v w):
    // zero at w (c1.c0), so a factor for mul_by_01245.
    static Fq12 mul_014_by_014(const Fq2& l0, const Fq2& l1, const Fq2& l4, const Fq2& m0, const Fq2& m1,
                               const Fq2& m4);
    // Multiplication by an element that is zero at w (c1.c0 is ignored).
    Fq12 mul_by_01245(const Fq12& g) const;
    // The p^power map (the identity for power 12; power in 1..12), in one
    // step from precomputed factors.
    Fq12 frobenius(int power = 1) const;

    bool operator==(const Fq12& o) const { return (c0 == o.c0) & (c1 == o.c1); }
    bool is_one() const { return *this == one(); }
    std::optional<Fq12> invert() const;
};

}  // namespace protocol::bls12_381
