// Groth16 proofs of the Sapling circuits, from the witness to the proof
// (synthesis, satisfaction check, FFTs, multiexps): Output under the published
// parameters, Spend under parameters of the same shape from the seeded test
// set-up (the published spend file is not at hand here; proving cost depends
// only on the shape). On all cores and on one thread, plus the peak memory of
// one Spend proof measured in a child process, one verification, and a whole
// shielding transaction from the Sapling builder.

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "protocol/src/circuit/sapling.hpp"
#include "protocol/src/circuit/tables.hpp"
#include "protocol/src/groth16/generator.hpp"
#include "protocol/src/groth16/prover.hpp"
#include "protocol/src/jubjub/pedersen.hpp"
#include "protocol/src/parallel/thread_pool.hpp"
#include "protocol/src/sapling/zip32.hpp"
#include "protocol/src/sapling_builder/builder.hpp"

namespace {

using namespace protocol;
using namespace protocol::circuit;

// A zero-value note: any anchor is accepted, so no tree is needed.
SpendCircuit spend_witness()
{
    SpendCircuit c;
    c.value_commitment = ValueCommitmentOpening{0, Fs::from_u64(7654321)};
    c.ak = jubjub::generator(jubjub::Generator::spending_key).to_affine();
    c.nsk = Fs::from_u64(123456789);
    c.g_d = jubjub::generator(jubjub::Generator::proof_generation_key).to_affine();
    c.rcm = Fs::from_u64(31337);
    c.ar = Fs::from_u64(99);
    Fr sibling = Fr::from_u64(5);
    for (std::size_t i = 0; i < SAPLING_TREE_DEPTH; ++i) {
        c.auth_path[i] = AuthPathElement{sibling, (i % 2) == 1};
        sibling = sibling * sibling + Fr::from_u64(2);
    }
    c.anchor = Fr::from_u64(17);
    return c;
}

OutputCircuit output_witness()
{
    OutputCircuit c;
    c.value_commitment = ValueCommitmentOpening{250000, Fs::from_u64(7654321)};
    c.g_d = jubjub::generator(jubjub::Generator::proof_generation_key).to_affine();
    c.pk_d = jubjub::generator(jubjub::Generator::nullifier_position).to_affine();
    c.rcm = Fs::from_u64(31337);
    c.esk = Fs::from_u64(4242);
    return c;
}

const groth16::Parameters* output_params()
{
    static const auto params = [] {
        std::ifstream in(std::string(VORLANE_TESTDATA_DIR) + "/sapling-params/sapling-output.params", std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        return groth16::read_parameters(bytes);
    }();
    return params ? &*params : nullptr;
}

const groth16::Parameters* spend_params()
{
    static const auto params = [] {
        const SpendCircuit empty;
        const std::array<std::uint8_t, 5> seed{'b', 'e', 'n', 'c', 'h'};
        return groth16::generate_test_parameters([&](groth16::ConstraintSystem& cs) { synthesize(cs, empty); },
                                                 seed);
    }();
    return params ? &*params : nullptr;
}

template <class Circuit>
void prove(benchmark::State& state, const groth16::Parameters* params, const Circuit& circuit,
           parallel::ThreadPool& pool)
{
    if (!params) {
        state.SkipWithError("parameters not available");
        return;
    }
    fixed_base_windows(jubjub::Generator::spending_key);  // tables built outside the timing
    for (auto _ : state) {
        auto assignment = assign(circuit);
        if (!assignment) {
            state.SkipWithError(assignment.error().message.c_str());
            break;
        }
        auto proof = groth16::create_random_proof(*params, std::move(*assignment), pool);
        if (!proof) state.SkipWithError(proof.error().message.c_str());
        benchmark::DoNotOptimize(proof);
    }
    state.counters["threads"] = static_cast<double>(pool.threads());
}

parallel::ThreadPool& one_thread()
{
    static parallel::ThreadPool pool(1);
    return pool;
}

void BM_OutputProof(benchmark::State& state)
{
    prove(state, output_params(), output_witness(), parallel::ThreadPool::global());
}
void BM_OutputProofOneThread(benchmark::State& state) { prove(state, output_params(), output_witness(), one_thread()); }
void BM_SpendProof(benchmark::State& state)
{
    prove(state, spend_params(), spend_witness(), parallel::ThreadPool::global());
}
void BM_SpendProofOneThread(benchmark::State& state) { prove(state, spend_params(), spend_witness(), one_thread()); }

// Kilobytes of a field of /proc/self/status ("VmRSS", "VmHWM").
long status_kib(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
    }
    return -1;
}

// One Spend proof in a forked child (with a pool of its own: the parent's
// workers do not exist there): the child's peak resident memory, which counts
// everything the process holds (the spend and output parameters included), so
// an upper bound for the proof. Registered first, before other benchmarks
// leave their freed memory resident.
void BM_SpendProofPeakMemory(benchmark::State& state)
{
    const groth16::Parameters* params = spend_params();
    if (!params) {
        state.SkipWithError("parameters not available");
        return;
    }
    fixed_base_windows(jubjub::Generator::spending_key);
    long peak_kib = 0;
    for (auto _ : state) {
        int pipe_fds[2];
        if (pipe(pipe_fds) != 0) {
            state.SkipWithError("pipe failed");
            break;
        }
        const pid_t child = fork();
        if (child == 0) {
            close(pipe_fds[0]);
            parallel::ThreadPool pool(std::max(1u, std::thread::hardware_concurrency()));
            auto assignment = assign(spend_witness());
            const bool ok = assignment && groth16::create_random_proof(*params, std::move(*assignment), pool);
            const long figures[1] = {ok ? status_kib("VmHWM") : -1};
            (void)!write(pipe_fds[1], figures, sizeof(figures));
            _exit(0);
        }
        close(pipe_fds[1]);
        long figures[1] = {-1};
        (void)!read(pipe_fds[0], figures, sizeof(figures));
        close(pipe_fds[0]);
        waitpid(child, nullptr, 0);
        if (figures[0] < 0) {
            state.SkipWithError("proof in the child failed");
            break;
        }
        peak_kib = figures[0];
    }
    state.counters["peak_MiB"] = static_cast<double>(peak_kib) / 1024.0;
}

void BM_OutputVerify(benchmark::State& state)
{
    const groth16::Parameters* params = output_params();
    if (!params) {
        state.SkipWithError("parameters not available");
        return;
    }
    const OutputCircuit circuit = output_witness();
    auto assignment = assign(circuit);
    const std::vector<Fr> inputs(assignment->inputs().begin() + 1, assignment->inputs().end());
    const auto proof = groth16::create_random_proof(*params, std::move(*assignment));
    const groth16::PreparedVerifyingKey key(params->vk);
    for (auto _ : state) {
        const bool ok = key.verify(*proof, inputs);
        if (!ok) state.SkipWithError("proof does not verify");
        benchmark::DoNotOptimize(ok);
    }
}

// A whole shielding transaction, as the wallet builds one: one transparent
// input, one Sapling output padded to two (two Output proofs), signatures,
// serialisation and the read-back check.
void BM_BuildShieldingTransaction(benchmark::State& state)
{
    const groth16::Parameters* output = output_params();
    if (!output) {
        state.SkipWithError("parameters not available");
        return;
    }
    const sapling_builder::ProvingParameters params{groth16::Parameters{}, *output};
    std::array<std::uint8_t, 32> seed{};
    seed.fill(0x5e);
    const auto account = sapling::ExtendedSpendingKey::master(seed).derive_internal();
    const auto address = account.to_diversifiable_full_viewing_key().default_address().second;
    std::array<std::uint8_t, 32> secret{};
    secret[31] = 1;
    sapling::Memo memo{};
    memo[0] = 0xF6;
    for (auto _ : state) {
        sapling_builder::Builder builder(chain::ConsensusBranch::Nu6, 100'000, 100'040,
                                         sapling::sapling_hashing().empty_root(sapling::SAPLING_TREE_DEPTH));
        const bool added = builder.transparent().add_p2pkh_input(tx::OutPoint{tx::Hash32{1}, 0}, 1'015'000, secret) &&
                           builder.add_output(account.expanded().ovk, address, 1'000'000, memo);
        auto built = builder.build(params);
        if (!added || !built) {
            state.SkipWithError(built ? "input or output refused" : built.error().message.c_str());
            break;
        }
        benchmark::DoNotOptimize(built->bytes.data());
    }
}

}  // namespace

BENCHMARK(BM_SpendProofPeakMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_OutputProof)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OutputProofOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SpendProof)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SpendProofOneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_BuildShieldingTransaction)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OutputVerify)->Unit(benchmark::kMillisecond);
