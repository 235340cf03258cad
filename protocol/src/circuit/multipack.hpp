#pragma once
// Packing bits into public inputs, 254 bits (the field's capacity) per input.

#include <span>
#include <vector>

#include "protocol/src/circuit/num.hpp"

namespace protocol::circuit {

// One public input per 254 bits (least significant first) and the
// constraint (sum 2^k bit_k) * ONE = input.
void pack_into_inputs(ConstraintSystem& cs, std::span<const Boolean> bits);

// The same packing outside the circuit, as a verifier computes the inputs.
std::vector<Fr> compute_multipacking(const std::vector<bool>& bits);

// Bits of bytes, least significant bit of each byte first.
std::vector<bool> bytes_to_bits_le(std::span<const std::uint8_t> bytes);

}  // namespace protocol::circuit
