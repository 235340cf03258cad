// Synthesis of the Sapling circuits: with a witness into the proving
// assignment (what every proof pays before the multiexps), and the structure
// count alone.

#include <benchmark/benchmark.h>

#include "protocol/src/circuit/sapling.hpp"
#include "protocol/src/circuit/tables.hpp"
#include "protocol/src/groth16/constraint_system.hpp"

namespace {

using namespace protocol;
using namespace protocol::circuit;

// A satisfiable witness: a zero-value note needs no valid anchor.
SpendCircuit spend_witness()
{
    SpendCircuit c;
    c.value_commitment = ValueCommitmentOpening{0, Fs::from_u64(1234567)};
    c.ak = jubjub::generator(jubjub::Generator::spending_key).to_affine();
    c.nsk = Fs::from_u64(987654321);
    c.g_d = jubjub::generator(jubjub::Generator::proof_generation_key).to_affine();
    c.rcm = Fs::from_u64(55555);
    c.ar = Fs::from_u64(42);
    Fr sibling = Fr::from_u64(3);
    // Each sibling is the last one squared plus one (3, 10, 101, ...), so the levels get varied
    // field elements without a real tree. The flag is set at levels 1, 4, 7 and so on, so the path
    // holds both of its values.
    for (std::size_t i = 0; i < SAPLING_TREE_DEPTH; ++i) {
        c.auth_path[i] = AuthPathElement{sibling, (i % 3) == 1};
        sibling = sibling * sibling + Fr::one();
    }
    c.anchor = Fr::from_u64(1);
    return c;
}

OutputCircuit output_witness()
{
    OutputCircuit c;
    c.value_commitment = ValueCommitmentOpening{100000, Fs::from_u64(1234567)};
    c.g_d = jubjub::generator(jubjub::Generator::proof_generation_key).to_affine();
    c.pk_d = jubjub::generator(jubjub::Generator::nullifier_position).to_affine();
    c.rcm = Fs::from_u64(55555);
    c.esk = Fs::from_u64(777);
    return c;
}

// Times one full synthesis per iteration. The two sizes are handed to the assignment up front, so
// a caller must pass the constants that belong to its circuit type.
template <class Circuit>
void synthesize_with_witness(benchmark::State& state, const Circuit& circuit, std::size_t aux, std::size_t constraints)
{
    fixed_base_windows(jubjub::Generator::spending_key);  // build the tables outside the timing
    for (auto _ : state) {
        // Synthesis fills the assignment, so each iteration needs a new one; creating and
        // releasing it counts in the measured time.
        groth16::ProvingAssignment cs(aux, constraints);
        synthesize(cs, circuit);
        // This check runs inside the timed loop, so its cost is part of the figure as well.
        if (cs.failure() || cs.first_unsatisfied()) state.SkipWithError("witness does not satisfy the circuit");
        benchmark::DoNotOptimize(cs.a().data());
    }
}

void BM_SpendSynthesis(benchmark::State& state)
{
    synthesize_with_witness(state, spend_witness(), SPEND_AUX, SPEND_CONSTRAINTS);
}
void BM_OutputSynthesis(benchmark::State& state)
{
    synthesize_with_witness(state, output_witness(), OUTPUT_AUX, OUTPUT_CONSTRAINTS);
}

void BM_SpendCount(benchmark::State& state)
{
    for (auto _ : state) {
        groth16::ConstraintCounter cs;
        // A default circuit is enough here: the result wanted is the number of constraints, which
        // does not need a witness.
        synthesize(cs, SpendCircuit{});
        benchmark::DoNotOptimize(cs.num_constraints());
    }
}

}  // namespace

BENCHMARK(BM_SpendSynthesis)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OutputSynthesis)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpendCount)->Unit(benchmark::kMillisecond);
