#pragma once
// Groth16 parameters in the published file format (the Sapling parameter
// files): all integers u32 big-endian, all points uncompressed.
//
//   verifying key: alpha_g1, beta_g1, beta_g2, gamma_g2, delta_g1, delta_g2,
//                  u32 n, n x ic (G1)
//   u32 n, n x h (G1); u32 n, n x l (G1); u32 n, n x a (G1);
//   u32 n, n x b_g1 (G1); u32 n, n x b_g2 (G2, the same n as b_g1)
//   optionally the set-up ceremony's trailer: a 64-byte hash, u32 k and
//   k x 544-byte contributions, ending the file.
//
// Every point must be on its curve; no point of ic, h, l, a, b_g1 or b_g2 may
// be the identity. Membership of the prime-order subgroup is checked only on
// request: the published files are authenticated by their digest instead,
// and the check costs far more than the reading.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "protocol/src/bls12_381/g1.hpp"
#include "protocol/src/bls12_381/g2.hpp"
#include "protocol/src/error.hpp"
#include "protocol/src/groth16/constraint_system.hpp"

namespace protocol::parallel {
class ThreadPool;
}

namespace protocol::groth16 {

struct VerifyingKey {
    bls12_381::G1Affine alpha_g1;
    bls12_381::G1Affine beta_g1;
    bls12_381::G2Affine beta_g2;
    bls12_381::G2Affine gamma_g2;
    bls12_381::G1Affine delta_g1;
    bls12_381::G2Affine delta_g2;
    std::vector<bls12_381::G1Affine> ic;  // one per public input, ONE first
};

struct Parameters {
    VerifyingKey vk;
    std::vector<bls12_381::G1Affine> h;     // tau^i t(tau) / delta, i < m - 1
    std::vector<bls12_381::G1Affine> l;     // one per auxiliary variable
    std::vector<bls12_381::G1Affine> a;     // A-query, identities left out
    std::vector<bls12_381::G1Affine> b_g1;  // B-query in G1, identities left out
    std::vector<bls12_381::G2Affine> b_g2;  // B-query in G2, same positions
};

// The lengths of the vectors.
struct ParameterShape {
    std::size_t ic = 0;
    std::size_t h = 0;
    std::size_t l = 0;
    std::size_t a = 0;
    std::size_t b = 0;
    bool operator==(const ParameterShape&) const = default;
};

ParameterShape shape_of(const Parameters& params);

// The lengths that parameters for a circuit must have, from its structure:
// ic = inputs, h = m - 1 (m the smallest power of two holding the
// constraints plus one per input), l = auxiliary variables, a = inputs plus
// the auxiliary variables used in A, b = inputs and auxiliary variables used in B.
ParameterShape required_shape(const ConstraintCounter& circuit);

// The size of a file with this shape and `contributions` trailer entries.
std::size_t encoded_size(const ParameterShape& shape, std::size_t contributions);

[[nodiscard]] Result<VerifyingKey> read_verifying_key(std::span<const std::uint8_t> bytes);

// Reads a whole parameter file; `pool` (optional) parallelises the point checks.
[[nodiscard]] Result<Parameters> read_parameters(std::span<const std::uint8_t> bytes,
                                                 bls12_381::SubgroupCheck check = bls12_381::SubgroupCheck::no,
                                                 parallel::ThreadPool* pool = nullptr);

}  // namespace protocol::groth16
