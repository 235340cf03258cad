#pragma once
// 32-bit words, packed equality checks and the BLAKE2s-256 gadget.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "protocol/src/circuit/boolean.hpp"

namespace protocol::circuit {

// Collects equalities lhs = rhs of known bit widths and packs as many as fit
// below the field's capacity into one constraint (sum 2^offset lhs) * ONE =
// (sum 2^offset rhs). Call flush() once at the end.
class MultiEq {
public:
    explicit MultiEq(ConstraintSystem& cs) : m_cs(cs) {}
    MultiEq(const MultiEq&) = delete;
    MultiEq& operator=(const MultiEq&) = delete;

    ConstraintSystem& cs() { return m_cs; }
    void enforce_equal(std::size_t num_bits, const LinearCombination& lhs, const LinearCombination& rhs);
    void flush();

private:
    void emit();

    ConstraintSystem& m_cs;
    std::size_t m_bits_used = 0;
    LinearCombination m_lhs;
    LinearCombination m_rhs;
};

// 32 Booleans, least significant first, with the value when known.
struct UInt32 {
    std::array<Boolean, 32> bits;
    std::optional<std::uint32_t> value;

    static UInt32 constant(std::uint32_t v);
    static UInt32 from_bits(std::span<const Boolean, 32> bits);
    UInt32 rotr(std::size_t by) const;
    // Bitwise XOR; free where one side is a constant.
    UInt32 xor_with(ConstraintSystem& cs, const UInt32& other) const;
    // The sum modulo 2^32 of 2 or 3 words: allocates the bits of the full
    // sum and records the equality on `eq`.
    static UInt32 addmany(MultiEq& eq, std::span<const UInt32> operands);
};

// BLAKE2s-256 of `input` (a whole number of bytes, bits least significant
// first within each byte) with an 8-byte personalisation; 256 output bits in
// the same order.
std::vector<Boolean> blake2s(ConstraintSystem& cs, std::span<const Boolean> input,
                             const std::array<std::uint8_t, 8>& personalisation);

}  // namespace protocol::circuit
