#pragma once
// Jubjub arithmetic on witness values, outside any constraint system: the
// gadgets use it to compute the values of whole chains of point operations
// with one field inversion instead of one per step, and the window tables are
// built with it. Constant time in the values.

#include <span>
#include <vector>

#include "protocol/src/circuit/ecc.hpp"

namespace protocol::circuit {

// Extended twisted Edwards coordinates (X : Y : Z : T): u = X/Z, v = Y/Z,
// T = XY/Z. The addition law (a = -1) is complete on Jubjub.
struct ExtendedPoint {
    Fr x;
    Fr y;
    Fr z;
    Fr t;

    static ExtendedPoint identity() { return {Fr::zero(), Fr::one(), Fr::one(), Fr::zero()}; }
    static ExtendedPoint from_affine(const PointUV& p) { return {p.u, p.v, Fr::one(), p.u * p.v}; }
    ExtendedPoint operator+(const ExtendedPoint& other) const;
    ExtendedPoint doubled() const { return *this + *this; }
};

// b ? y : x, without branching on b.
inline ExtendedPoint select(const ExtendedPoint& x, const ExtendedPoint& y, bool b)
{
    return {Fr::conditional_select(x.x, y.x, b), Fr::conditional_select(x.y, y.y, b),
            Fr::conditional_select(x.z, y.z, b), Fr::conditional_select(x.t, y.t, b)};
}

// Entry b0 + 2 b1 (+ 4 b2) of a table, reading every entry.
template <std::size_t N>
CoordPair select_entry(const std::array<CoordPair, N>& table, bool b0, bool b1, bool b2 = false)
{
    const std::size_t index = static_cast<std::size_t>(b0) | static_cast<std::size_t>(b1) << 1 |
                              static_cast<std::size_t>(b2) << 2;
    CoordPair out = table[0];
    for (std::size_t i = 1; i < N; ++i) {
        const bool hit = i == index;
        out.x = Fr::conditional_select(out.x, table[i].x, hit);
        out.y = Fr::conditional_select(out.y, table[i].y, hit);
    }
    return out;
}

// Replaces every element by its inverse with a single inversion. Returns
// false, leaving the values unchanged, if any element is zero.
bool batch_invert(std::span<Fr> values);

// Affine coordinates of many points with a single inversion (none may have Z = 0,
// which no point of the curve has).
std::vector<PointUV> to_affine(std::span<const ExtendedPoint> points);

}  // namespace protocol::circuit
