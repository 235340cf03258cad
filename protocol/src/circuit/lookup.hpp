#pragma once
// Window-table lookups of constant points by 3 bits.

#include <array>
#include <span>
#include <utility>

#include "protocol/src/circuit/num.hpp"

namespace protocol::circuit {

// A point of a constant table, (u, v) or Montgomery (x, y).
struct CoordPair {
    Fr x;
    Fr y;
};

// The coefficients c_i with table[idx] = sum of c_i over the subsets i of idx.
template <std::size_t N>
std::array<Fr, N> subset_coefficients(const std::array<Fr, N>& table)
{
    std::array<Fr, N> c;
    c.fill(Fr::zero());
    for (std::size_t i = 0; i < N; ++i) {
        const Fr cur = table[i] - c[i];
        c[i] = cur;
        for (std::size_t j = i + 1; j < N; ++j) {
            if ((j & i) == i) c[j] += cur;
        }
    }
    return c;
}

// A constant table with the coefficients its lookup constraints use.
template <std::size_t N>
struct LookupTable {
    std::array<CoordPair, N> points;
    std::array<Fr, N> x_coefficients;
    std::array<Fr, N> y_coefficients;

    static LookupTable from(const std::array<CoordPair, N>& points)
    {
        std::array<Fr, N> xs;
        std::array<Fr, N> ys;
        for (std::size_t i = 0; i < N; ++i) {
            xs[i] = points[i].x;
            ys[i] = points[i].y;
        }
        return {points, subset_coefficients(xs), subset_coefficients(ys)};
    }
};

// Table entry b0 + 2 b1 + 4 b2 of 8 points (bits least significant first):
// two allocated coordinates, the AND of b1 and b2, and two constraints.
std::pair<AllocatedNum, AllocatedNum> lookup3_xy(ConstraintSystem& cs, const std::array<Boolean, 3>& bits,
                                                 const LookupTable<8>& table);

// Entry b0 + 2 b1 of 4 points with y negated when b2 is set: x is returned
// as a combination of the bits, y is allocated.
std::pair<Num, Num> lookup3_xy_with_conditional_negation(ConstraintSystem& cs, const std::array<Boolean, 3>& bits,
                                                         const LookupTable<4>& table);

}  // namespace protocol::circuit
