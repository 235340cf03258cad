#pragma once
// Jubjub point gadgets: twisted Edwards points (u, v) over allocated numbers,
// Montgomery points over combinations (used inside the Pedersen hash), and
// fixed- and variable-base scalar multiplication.

#include <optional>
#include <span>
#include <vector>

#include "protocol/src/circuit/lookup.hpp"
#include "protocol/src/jubjub/point.hpp"

namespace protocol::circuit {

// Constants of the Montgomery form of Jubjub, y^2 = x^3 + A x^2 + x.
const Fr& montgomery_a();      // 40962
const Fr& montgomery_scale();  // s with s^2 (-1 - d) = 4

// Affine Edwards coordinates of a witness point.
using PointUV = jubjub::AffinePoint;

// 84 windows of 8 points: window w holds [k 8^w] G for k = 0..7 ((0, 1) first).
using FixedBaseWindows = std::span<const LookupTable<8>>;

class EdwardsPoint {
public:
    EdwardsPoint(AllocatedNum u, AllocatedNum v) : m_u(u), m_v(v) {}

    const AllocatedNum& u() const { return m_u; }
    const AllocatedNum& v() const { return m_v; }

    // Allocates u and v and checks -u^2 + v^2 = 1 + d u^2 v^2.
    static EdwardsPoint witness(ConstraintSystem& cs, const std::optional<PointUV>& p);
    static EdwardsPoint interpret(ConstraintSystem& cs, const AllocatedNum& u, const AllocatedNum& v);

    // `result`, when given, is the known value of the result (computed in
    // bulk by the caller); the constraints are the same either way.
    EdwardsPoint doubled(ConstraintSystem& cs, const std::optional<PointUV>& result = std::nullopt) const;
    EdwardsPoint add(ConstraintSystem& cs, const EdwardsPoint& other,
                     const std::optional<PointUV>& result = std::nullopt) const;
    // This point if the condition holds, else (0, 1).
    EdwardsPoint conditionally_select(ConstraintSystem& cs, const Boolean& condition) const;
    // [scalar] this, scalar bits least significant first.
    EdwardsPoint mul(ConstraintSystem& cs, std::span<const Boolean> bits) const;
    // Three doublings and a check that u is not zero.
    void assert_not_small_order(ConstraintSystem& cs) const;
    // The 256 bits of the point's encoding: v (strict, 255 bits) then the low bit of u.
    std::vector<Boolean> repr(ConstraintSystem& cs) const;
    // u and v as public inputs.
    void inputize(ConstraintSystem& cs) const;

private:
    AllocatedNum m_u;
    AllocatedNum m_v;
};

// [scalar] G from a window table, scalar bits least significant first.
EdwardsPoint fixed_base_multiplication(ConstraintSystem& cs, FixedBaseWindows windows, std::span<const Boolean> bits);

class MontgomeryPoint {
public:
    MontgomeryPoint(Num x, Num y) : m_x(std::move(x)), m_y(std::move(y)) {}

    // Known values of an addition: the slope and the sum.
    struct AddValues {
        Fr lambda;
        Fr x;
        Fr y;
    };

    // this + other for points with different x.
    MontgomeryPoint add(ConstraintSystem& cs, const MontgomeryPoint& other,
                        const std::optional<AddValues>& values = std::nullopt) const;
    EdwardsPoint into_edwards(ConstraintSystem& cs, const std::optional<PointUV>& result = std::nullopt) const;

private:
    Num m_x;
    Num m_y;
};

}  // namespace protocol::circuit
