/*
 * Packs bit strings into field elements, once as constraints on public inputs and once natively.
 * Both versions must split and weight the bits identically, or the verifier's inputs would not
 * match the circuit's.
 */
#include "protocol/src/circuit/multipack.hpp"

#include <algorithm>

namespace protocol::circuit {

namespace {
// The modulus has 255 bits, so a sum of 254 weighted bits stays below it and never wraps.
constexpr std::size_t CAPACITY = 254;
}

void pack_into_inputs(ConstraintSystem& cs, std::span<const Boolean> bits)
{
    // For example, 300 bits give one input of 254 bits and one of 46. No bits give no inputs.
    for (std::size_t start = 0; start < bits.size(); start += CAPACITY) {
        const std::size_t end = std::min(bits.size(), start + CAPACITY);
        Num num;
        Fr coeff = Fr::one();
        for (std::size_t i = start; i < end; ++i) {
            num.add_bool_with_coeff(bits[i], coeff);
            coeff = coeff.doubled();
        }
        const Variable input = cs.alloc_input(num.value);
        cs.enforce(num.scaled(Fr::one()), LinearCombination(groth16::ONE), LinearCombination(input));
    }
}

std::vector<Fr> compute_multipacking(const std::vector<bool>& bits)
{
    std::vector<Fr> out;
    for (std::size_t start = 0; start < bits.size(); start += CAPACITY) {
        const std::size_t end = std::min(bits.size(), start + CAPACITY);
        Fr acc = Fr::zero();
        Fr coeff = Fr::one();
        for (std::size_t i = start; i < end; ++i) {
            if (bits[i]) acc += coeff;
            // The weight doubles for zero bits too, since it follows the position.
            coeff = coeff.doubled();
        }
        out.push_back(acc);
    }
    return out;
}

std::vector<bool> bytes_to_bits_le(std::span<const std::uint8_t> bytes)
{
    std::vector<bool> out;
    out.reserve(bytes.size() * 8);
    for (std::uint8_t b : bytes)
        for (int i = 0; i < 8; ++i) out.push_back(((b >> i) & 1) != 0);
    return out;
}

}  // namespace protocol::circuit
