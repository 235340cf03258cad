#pragma once
// Multi-scalar multiplication sum_i [k_i] P_i over G1 and G2 by Pippenger's
// bucket method with signed digits, spread over a thread pool.
//
// Variable time: the running time and memory access pattern depend on the
// scalars (zero digits are skipped, buckets are picked by digit). This is the
// usual trade-off of Groth16 provers (bellman's multiexp behaves the same way);
// callers that need secrecy must blind what goes in.

#include <array>
#include <cstdint>
#include <span>

#include "protocol/src/bls12_381/g1.hpp"
#include "protocol/src/bls12_381/g2.hpp"
#include "protocol/src/field/fr.hpp"
#include "protocol/src/parallel/thread_pool.hpp"

namespace protocol::msm {

// Canonical little-endian limbs of a scalar (Fr::to_canonical_limbs).
using ScalarLimbs = std::array<std::uint64_t, 4>;

// bases and scalars must have the same length. Points at infinity and zero
// scalars are allowed. The pool decides how many threads take part; pass a
// ThreadPool(1) for a single-threaded run.
bls12_381::G1Projective g1_msm_var(std::span<const bls12_381::G1Affine> bases, std::span<const Fr> scalars,
                                   parallel::ThreadPool& pool = parallel::ThreadPool::global());
bls12_381::G2Projective g2_msm_var(std::span<const bls12_381::G2Affine> bases, std::span<const Fr> scalars,
                                   parallel::ThreadPool& pool = parallel::ThreadPool::global());

// The same with scalars already in canonical form (values below r).
bls12_381::G1Projective g1_msm_var(std::span<const bls12_381::G1Affine> bases, std::span<const ScalarLimbs> scalars,
                                   parallel::ThreadPool& pool = parallel::ThreadPool::global());
bls12_381::G2Projective g2_msm_var(std::span<const bls12_381::G2Affine> bases, std::span<const ScalarLimbs> scalars,
                                   parallel::ThreadPool& pool = parallel::ThreadPool::global());

// The window width the bucket method uses for n points (exposed for tests and benchmarks).
unsigned window_bits(std::size_t n);

}  // namespace protocol::msm
