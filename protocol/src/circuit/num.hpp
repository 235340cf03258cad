#pragma once
// Field-element gadgets: allocated numbers and unallocated linear
// combinations with a known value.

#include <optional>
#include <utility>
#include <vector>

#include "protocol/src/circuit/boolean.hpp"

namespace protocol::circuit {

struct AllocatedNum {
    Variable var;
    std::optional<Fr> value;

    // One auxiliary variable, no constraint.
    static AllocatedNum alloc(ConstraintSystem& cs, const std::optional<Fr>& value);

    // A public input x and the constraint x * ONE = this.
    void inputize(ConstraintSystem& cs) const;

    // 255 bits, least significant first, each a bit, plus one constraint
    // tying them to the number. Allows a value congruent to this one.
    std::vector<Boolean> to_bits_le(ConstraintSystem& cs) const;
    // The same, but the bits must spell an integer below the field modulus.
    std::vector<Boolean> to_bits_le_strict(ConstraintSystem& cs) const;

    // this * other = r (this in A, other in B).
    AllocatedNum mul(ConstraintSystem& cs, const AllocatedNum& other) const;
    AllocatedNum square(ConstraintSystem& cs) const;
    // An inverse i and this * i = ONE.
    void assert_nonzero(ConstraintSystem& cs) const;

    // (b, a) if the condition holds, else (a, b).
    static std::pair<AllocatedNum, AllocatedNum> conditionally_reverse(ConstraintSystem& cs, const AllocatedNum& a,
                                                                       const AllocatedNum& b,
                                                                       const Boolean& condition);
};

// A linear combination with its value; costs nothing until used in a constraint.
struct Num {
    std::optional<Fr> value = Fr::zero();
    LinearCombination lc;

    static Num from(const AllocatedNum& n)
    {
        return Num{n.value, LinearCombination(n.var)};
    }
    // this + coeff * bit
    void add_bool_with_coeff(const Boolean& bit, const Fr& coeff);
    // coeff * this, as a fresh combination.
    LinearCombination scaled(const Fr& coeff) const;
};

}  // namespace protocol::circuit
