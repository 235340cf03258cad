#pragma once
// A Groth16 set-up for tests: parameters for any circuit, derived from a
// fixed seed, in the published file format. Whoever knows the seed knows the
// trapdoor (tau, alpha, beta, gamma, delta) and can forge proofs, so these
// parameters serve only to prove and verify circuits end to end where the
// published ones are not at hand.
//
// With t(x) = x^m - 1 over the smallest power-of-two domain holding the
// constraints plus one input constraint per public input, and u_i, v_i, w_i
// the A, B, C polynomials of variable i (inputs first, ONE at index 0):
//   ic_i = (beta u_i + alpha v_i + w_i) / gamma      per input
//   l_j  = (beta u_j + alpha v_j + w_j) / delta      per auxiliary variable
//   h_k  = tau^k t(tau) / delta                      k < m - 1
//   a    = u_i(tau) G1,  b = v_i(tau) G1 / G2        identities left out
// all evaluated at tau, times the G1 (or G2) generator.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "protocol/src/error.hpp"
#include "protocol/src/groth16/constraint_system.hpp"
#include "protocol/src/groth16/parameters.hpp"
#include "protocol/src/parallel/thread_pool.hpp"

namespace protocol::groth16 {

// Runs a circuit's synthesis against the given back end (without a witness).
using Synthesizer = std::function<void(ConstraintSystem&)>;

// Fails when the circuit leaves an auxiliary variable unconstrained (its l
// entry would be the identity) or the circuit does not fit a domain.
[[nodiscard]] Result<Parameters> generate_test_parameters(
    const Synthesizer& circuit, std::span<const std::uint8_t> seed,
    parallel::ThreadPool& pool = parallel::ThreadPool::global());

// The file format read by read_parameters, without a ceremony trailer.
std::vector<std::uint8_t> write_parameters(const Parameters& params);

}  // namespace protocol::groth16
