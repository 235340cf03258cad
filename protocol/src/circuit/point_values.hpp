#pragma once
// Helpers for computing witness values outside the constraint system: the
// gadgets compute whole chains of point operations in extended coordinates
// and share one inversion among them. Constant time in the values.

#include <span>
#include <vector>

#include "protocol/src/circuit/ecc.hpp"

namespace protocol::circuit {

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

}  // namespace protocol::circuit
