#pragma once
// Groth16 proofs: creation from a proving assignment and the parameters, the
// 192-byte encoding, and verification under a prepared verifying key.
//
// Proving follows the usual Groth16 prover step by step:
//   1. the assignment (with the constraint evaluations A, B, C of every
//      constraint) is checked to satisfy the circuit, before any costly work;
//   2. one constraint per public input (A = input, B = C = 0) is appended;
//   3. the quotient h = (A B - C) / (x^m - 1) is found through FFTs, the
//      product evaluated on a coset where x^m - 1 is a non-zero constant;
//   4. multi-scalar multiplications over the parameter vectors: h with the
//      quotient's coefficients, l with the auxiliary values, a with the inputs
//      and the auxiliary values used in some A combination, b_g1 and b_g2 with
//      the inputs and auxiliary values used in some B combination;
//   5. with random r and s:
//        A = alpha + r delta + sum_a,  B = beta + s delta + sum_b,
//        C = s A + r B_g1 - r s delta + sum_h + sum_l.
// The multi-scalar multiplications run in variable time over the witness, as
// in every Groth16 prover; the proof itself is blinded by r and s.

#include <array>
#include <cstdint>
#include <span>

#include "protocol/src/bls12_381/fp12.hpp"
#include "protocol/src/bls12_381/g1.hpp"
#include "protocol/src/bls12_381/g2.hpp"
#include "protocol/src/bls12_381/pairing.hpp"
#include "protocol/src/error.hpp"
#include "protocol/src/groth16/constraint_system.hpp"
#include "protocol/src/groth16/parameters.hpp"
#include "protocol/src/parallel/thread_pool.hpp"

namespace protocol::groth16 {

struct Proof {
    bls12_381::G1Affine a;
    bls12_381::G2Affine b;
    bls12_381::G1Affine c;
    bool operator==(const Proof&) const = default;
};

// Compressed A (48 bytes) || B (96) || C (48).
inline constexpr std::size_t PROOF_BYTES = 192;
std::array<std::uint8_t, PROOF_BYTES> encode_proof(const Proof& proof);
// Refuses bad encodings, points off their curve or outside the prime-order
// subgroup, and identities.
[[nodiscard]] Result<Proof> decode_proof(std::span<const std::uint8_t, PROOF_BYTES> bytes);

// Proves with the given blinding factors (tests reproduce proofs with them).
// The assignment is consumed: its values are wiped when the call returns.
[[nodiscard]] Result<Proof> create_proof(const Parameters& params, ProvingAssignment assignment, const Fr& r,
                                         const Fr& s, parallel::ThreadPool& pool = parallel::ThreadPool::global());
// Proves with r and s drawn from the system's secure random source.
[[nodiscard]] Result<Proof> create_random_proof(const Parameters& params, ProvingAssignment assignment,
                                                parallel::ThreadPool& pool = parallel::ThreadPool::global());

// The verifying key in the form verification uses: e(alpha, beta) and the
// Miller-loop lines of -gamma and -delta, computed once per key.
class PreparedVerifyingKey {
public:
    explicit PreparedVerifyingKey(const VerifyingKey& vk);

    std::size_t num_public_inputs() const { return m_ic.size() - 1; }

    // True when e(A, B) = e(alpha, beta) e(acc, gamma) e(C, delta) with
    // acc = ic_0 + sum x_i ic_{i+1}: one product of three Miller loops and
    // one final exponentiation. False also when the number of inputs is wrong.
    bool verify(const Proof& proof, std::span<const Fr> public_inputs) const;

private:
    bls12_381::Gt m_alpha_beta;
    bls12_381::G2Prepared m_neg_gamma;
    bls12_381::G2Prepared m_neg_delta;
    std::vector<bls12_381::G1Affine> m_ic;
};

}  // namespace protocol::groth16
