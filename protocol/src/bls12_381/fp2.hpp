#pragma once
// Fq2 = Fq[u]/(u^2 + 1), the field of the G2 coordinates.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "protocol/src/bls12_381/params.hpp"

namespace protocol::bls12_381 {

struct Fq2 {
    Fq c0;
    Fq c1;

    static Fq2 zero() { return {Fq::zero(), Fq::zero()}; }
    static Fq2 one() { return {Fq::one(), Fq::zero()}; }

    [[gnu::always_inline]] Fq2 operator+(const Fq2& o) const { return {c0 + o.c0, c1 + o.c1}; }
    [[gnu::always_inline]] Fq2 operator-(const Fq2& o) const { return {c0 - o.c0, c1 - o.c1}; }
    Fq2 operator-() const { return {-c0, -c1}; }
    Fq2 operator*(const Fq2& o) const;
    Fq2& operator+=(const Fq2& o) { return *this = *this + o; }
    Fq2& operator-=(const Fq2& o) { return *this = *this - o; }
    Fq2& operator*=(const Fq2& o) { return *this = *this * o; }
    Fq2 square() const;
    [[gnu::always_inline]] Fq2 doubled() const { return {c0.doubled(), c1.doubled()}; }
    Fq2 mul_by_fq(const Fq& s) const { return {c0 * s, c1 * s}; }
    // Multiplication by the cubic and sextic non-residue xi = 1 + u.
    Fq2 mul_by_nonresidue() const { return {c0 - c1, c0 + c1}; }
    Fq2 conjugate() const { return {c0, -c1}; }
    // The p-th power map (equal to conjugation).
    Fq2 frobenius() const { return conjugate(); }

    bool is_zero() const { return c0.is_zero() & c1.is_zero(); }
    bool operator==(const Fq2& o) const { return (c0 == o.c0) & (c1 == o.c1); }
    static Fq2 conditional_select(const Fq2& a, const Fq2& b, bool choose_b)
    {
        return {Fq::conditional_select(a.c0, b.c0, choose_b), Fq::conditional_select(a.c1, b.c1, choose_b)};
    }

    // Constant time in the value; none for zero.
    std::optional<Fq2> invert() const;
    // Variable time; none when a is not a square.
    std::optional<Fq2> sqrt_var() const;
    Fq2 pow_var(std::span<const std::uint64_t> exponent_le_limbs) const;
    // c1 is lexicographically largest, or c1 = 0 and c0 is.
    bool lexicographically_largest() const;
};

}  // namespace protocol::bls12_381
