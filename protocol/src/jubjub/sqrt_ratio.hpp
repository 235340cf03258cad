#pragma once
// Square roots of ratios in Fr (Jubjub's base field) for decoding public
// point encodings: one exponentiation gives the root and stands in for the
// division, and the 2^32 part of the group (Fr's 2-adicity is 32) is solved
// by table lookups, 8 bits at a time, in place of Tonelli-Shanks' loop.
// Variable time: public inputs only.

#include <array>
#include <optional>

#include "protocol/src/field/fr.hpp"

namespace protocol::jubjub {

// A square root of num / den (either one) when num / den is a square, none
// otherwise. den must not be zero. Public inputs only.
std::optional<Fr> sqrt_ratio_var(const Fr& num, const Fr& den);

// sqrt_ratio_var in two steps, so that the first, most of the work, can run
// on several inputs at once (point_lanes.hpp): with a = num / den and
// r - 1 = 2^32 T, the powers x = a^((T + 1) / 2) and b[k] = a^(T 2^(8 k)),
// by one exponentiation that also stands in for the division ...
struct SqrtRatioPowers {
    Fr x;
    std::array<Fr, 4> b;
};
SqrtRatioPowers sqrt_ratio_powers(const Fr& num, const Fr& den);
// ... then the root from them. Public inputs only.
std::optional<Fr> sqrt_ratio_from_powers_var(const Fr& num, const Fr& den, const SqrtRatioPowers& powers);

}  // namespace protocol::jubjub
