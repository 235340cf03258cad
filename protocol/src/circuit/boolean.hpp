#pragma once
// Boolean gadgets: allocated bits, constant and negated views of them, and
// bit decompositions of integers and field elements (least significant bit
// first). Constants never allocate, and the operations short-cut on them;
// the exact set of allocated variables and constraints is part of the
// circuit's identity, so every shape here is deliberate.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "protocol/src/groth16/constraint_system.hpp"

namespace protocol::circuit {

using groth16::ConstraintSystem;
using groth16::LinearCombination;
using groth16::Variable;

// A variable constrained to 0 or 1.
struct AllocatedBit {
    Variable var;
    std::optional<bool> value;

    // One variable b and (ONE - b) * b = 0.
    static AllocatedBit alloc(ConstraintSystem& cs, std::optional<bool> value);
    // One variable b and (ONE - must_be_false - b) * b = 0: b is a bit, and 0 when must_be_false is 1.
    static AllocatedBit alloc_conditionally(ConstraintSystem& cs, std::optional<bool> value,
                                            const AllocatedBit& must_be_false);

    // (a + a) * b = a + b - r
    static AllocatedBit xor_of(ConstraintSystem& cs, const AllocatedBit& a, const AllocatedBit& b);
    // a * b = r
    static AllocatedBit and_of(ConstraintSystem& cs, const AllocatedBit& a, const AllocatedBit& b);
    // a * (ONE - b) = r
    static AllocatedBit and_not(ConstraintSystem& cs, const AllocatedBit& a, const AllocatedBit& b);
    // (ONE - a) * (ONE - b) = r
    static AllocatedBit nor(ConstraintSystem& cs, const AllocatedBit& a, const AllocatedBit& b);
};

class Boolean {
public:
    enum class Kind : std::uint8_t { constant, is, negated };

    // The constant false.
    Boolean() : Boolean(Kind::constant, AllocatedBit{groth16::ONE, false}) {}

    static Boolean constant(bool b) { return Boolean(Kind::constant, AllocatedBit{groth16::ONE, b}); }
    static Boolean is(const AllocatedBit& bit) { return Boolean(Kind::is, bit); }

    Kind kind() const { return m_kind; }
    bool is_constant() const { return m_kind == Kind::constant; }
    // The underlying bit (meaningless for constants).
    const AllocatedBit& bit() const { return m_bit; }
    std::optional<bool> value() const;

    Boolean negated() const;

    // The combination coeff * value: constant true -> coeff * ONE, false ->
    // empty, bit -> coeff * b, negated bit -> coeff * ONE - coeff * b.
    LinearCombination lc(const Fr& coeff) const;
    void append_to(LinearCombination& lc, const Fr& coeff) const;

    static Boolean xor_of(ConstraintSystem& cs, const Boolean& a, const Boolean& b);
    static Boolean and_of(ConstraintSystem& cs, const Boolean& a, const Boolean& b);

private:
    Boolean(Kind kind, AllocatedBit bit) : m_bit(bit), m_kind(kind) {}
    AllocatedBit m_bit;
    Kind m_kind;
};

// 64 allocated bits of `value`, least significant first.
std::vector<Boolean> u64_into_booleans_le(ConstraintSystem& cs, std::optional<std::uint64_t> value);

// `num_bits` allocated bits of a little-endian 256-bit integer (given as
// four 64-bit limbs), least significant first, without a range check. Used
// with 255 bits for BLS12-381 scalars and 252 bits for Jubjub scalars.
std::vector<AllocatedBit> allocate_bits_le(ConstraintSystem& cs,
                                           const std::optional<std::array<std::uint64_t, 4>>& limbs,
                                           std::size_t num_bits);
std::vector<Boolean> to_booleans(const std::vector<AllocatedBit>& bits);

}  // namespace protocol::circuit
