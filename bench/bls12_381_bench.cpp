// BLS12-381: multi-scalar multiplication, FFT, pairing and scalar multiplication.
// MSM and FFT run once on a single thread and once on every core (the argument
// "threads" = 0 means the shared pool).

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "protocol/src/bls12_381/pairing.hpp"
#include "protocol/src/fft/domain.hpp"
#include "protocol/src/msm/msm.hpp"

namespace {

using namespace protocol;
using namespace protocol::bls12_381;
using protocol::parallel::ThreadPool;

// Times the curve and field operations on inputs fixed by constant seeds, so runs can be compared.
// The MSM, FFT and decompression benchmarks read one shared data set that data() builds on first
// use, while the pairing and scalar multiplication ones draw their own points. Inputs are made
// before the timed loop, which holds only the operation itself. Where a thread argument is given,
// pool_for turns it into the pool that does the work.
Fr random_fr(std::mt19937_64& rng)
{
    // 512 bits reduced to a scalar of about 255 bits leave practically no bias.
    std::array<std::uint8_t, 64> wide;
    for (auto& b : wide) b = static_cast<std::uint8_t>(rng());
    return Fr::from_bytes_wide_le(wide);
}

// Distinct points s G + i t G, built by repeated addition (fast to set up).
template <class Projective>
std::vector<typename Projective::Affine> make_points(const Projective& gen, std::size_t n, std::mt19937_64& rng)
{
    // The step is drawn before the start; swapping these two lines would change every point made
    // from the seed.
    Projective step = gen.mul_var(random_fr(rng));
    Projective acc = gen.mul_var(random_fr(rng));
    std::vector<Projective> pts(n);
    for (auto& p : pts) {
        p = acc;
        acc += step;
    }
    return batch_normalize<typename Projective::Traits>(pts);
}

// Inputs shared by several benchmarks, which take prefixes or single elements of them.
struct MsmData {
    std::vector<G1Affine> g1;
    std::vector<G2Affine> g2;
    std::vector<Fr> scalars;
};

// Built once, by whichever benchmark asks first, and kept until the program ends, so spans and
// references into it stay valid. It is const: a benchmark that changes its input must copy it.
const MsmData& data()
{
    static const MsmData d = [] {
        std::mt19937_64 rng(1);
        MsmData m;
        // One generator feeds all three vectors in turn, so changing a size or the order changes
        // whatever is drawn afterwards. The sizes are upper limits for the arguments below: 131072
        // G1 points cover the 131071 asked for, and 65536 G2 points are all used.
        m.g1 = make_points(G1Projective(g1_generator()), 1 << 17, rng);
        m.g2 = make_points(G2Projective(g2_generator()), 1 << 16, rng);
        m.scalars.resize(1 << 17);
        for (auto& s : m.scalars) s = random_fr(rng);
        return m;
    }();
    return d;
}

// Only 1 selects the single-thread pool; any other value, not just 0, gives the shared one, so an
// argument of 4 would not mean four threads.
ThreadPool& pool_for(std::int64_t threads)
{
    static ThreadPool single(1);
    return threads == 1 ? single : ThreadPool::global();
}

// state.range(0) points, state.range(1) threads (0: every core).
template <class Affine, class Msm>
void run_msm(benchmark::State& state, const std::vector<Affine>& all_bases, Msm msm)
{
    // Must not exceed the number of bases or of scalars, because the spans below are made from a
    // bare pointer and length without a check.
    std::size_t n = static_cast<std::size_t>(state.range(0));
    auto& pool = pool_for(state.range(1));
    std::span<const Affine> bases(all_bases.data(), n);
    std::span<const Fr> scalars(data().scalars.data(), n);
    for (auto _ : state) benchmark::DoNotOptimize(msm(bases, scalars, pool));
    // Reports the real size of the pool, since the argument reads 0 for the shared one.
    state.counters["threads"] = static_cast<double>(pool.threads());
}

void BM_G1Msm(benchmark::State& state)
{
    run_msm(state, data().g1, [](auto b, auto s, auto& p) { return msm::g1_msm_var(b, s, p); });
}
// Wall-clock time is what counts here: CPU time of the calling thread would miss the work done by
// the pool's threads.
BENCHMARK(BM_G1Msm)->Args({8191, 1})->Args({8191, 0})->Args({131071, 1})->Args({131071, 0})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_G2Msm(benchmark::State& state)
{
    run_msm(state, data().g2, [](auto b, auto s, auto& p) { return msm::g2_msm_var(b, s, p); });
}
BENCHMARK(BM_G2Msm)->Args({65536, 1})->Args({65536, 0})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Fft(benchmark::State& state)
{
    std::size_t n = static_cast<std::size_t>(state.range(0));
    auto& pool = pool_for(state.range(1));
    auto domain = *fft::Domain::create(n);
    // A private copy, because the transform overwrites its input; each iteration then works on the
    // output of the one before.
    std::vector<Fr> values(data().scalars.begin(), data().scalars.begin() + static_cast<std::ptrdiff_t>(n));
    for (auto _ : state) {
        domain.fft(values, pool);
        benchmark::DoNotOptimize(values.data());
    }
    state.counters["threads"] = static_cast<double>(pool.threads());
}
BENCHMARK(BM_Fft)->Args({1 << 17, 1})->Args({1 << 17, 0})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CosetFft(benchmark::State& state)
{
    auto domain = *fft::Domain::create(1 << 17);
    // Copies all the scalars, so their number has to equal the domain size, 1 << 17.
    std::vector<Fr> values(data().scalars.begin(), data().scalars.end());
    for (auto _ : state) {
        domain.coset_fft(values);
        benchmark::DoNotOptimize(values.data());
    }
}
BENCHMARK(BM_CosetFft)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Pairing(benchmark::State& state)
{
    std::mt19937_64 rng(2);
    G1Affine p = G1Projective(g1_generator()).mul_var(random_fr(rng)).to_affine();
    G2Affine q = G2Projective(g2_generator()).mul_var(random_fr(rng)).to_affine();
    for (auto _ : state) benchmark::DoNotOptimize(pairing(p, q));
}
BENCHMARK(BM_Pairing)->Unit(benchmark::kMicrosecond);

// The product of four pairings with prepared G2 points: the check of a Groth16 proof.
void BM_PairingProduct4(benchmark::State& state)
{
    std::mt19937_64 rng(4);
    std::array<G1Affine, 4> p;
    std::vector<G2Prepared> q;
    for (auto& pi : p) pi = G1Projective(g1_generator()).mul_var(random_fr(rng)).to_affine();
    for (int i = 0; i < 4; ++i) q.emplace_back(G2Projective(g2_generator()).mul_var(random_fr(rng)).to_affine());
    // The terms point into p and q, so they are taken only once q has its four elements; a later
    // emplace_back could move them.
    std::array<PairingTerm, 4> terms{{{&p[0], &q[0]}, {&p[1], &q[1]}, {&p[2], &q[2]}, {&p[3], &q[3]}}};
    // The points are unrelated, so the product is almost surely not one; only the time matters.
    for (auto _ : state) benchmark::DoNotOptimize(pairing_product_is_one(terms));
}
BENCHMARK(BM_PairingProduct4)->Unit(benchmark::kMicrosecond);

void BM_G1Mul(benchmark::State& state)
{
    std::mt19937_64 rng(3);
    G1Projective p(g1_generator());
    Fr k = random_fr(rng);
    // Times mul, not the mul_var that the set-up code uses.
    for (auto _ : state) benchmark::DoNotOptimize(p.mul(k));
}
BENCHMARK(BM_G1Mul)->Unit(benchmark::kMicrosecond);

void BM_G1Decompress(benchmark::State& state)
{
    // Compressed once outside the loop, so only decoding is timed. Run alone, this still builds
    // the whole shared data set first.
    auto bytes = g1_to_compressed(data().g1[5]);
    for (auto _ : state) benchmark::DoNotOptimize(g1_from_compressed(bytes));
}
BENCHMARK(BM_G1Decompress)->Unit(benchmark::kMicrosecond);

void BM_G2Decompress(benchmark::State& state)
{
    auto bytes = g2_to_compressed(data().g2[5]);
    for (auto _ : state) benchmark::DoNotOptimize(g2_from_compressed(bytes));
}
BENCHMARK(BM_G2Decompress)->Unit(benchmark::kMicrosecond);

}  // namespace
