// Field, Jubjub and Pedersen hash speed.

#include <benchmark/benchmark.h>

#include <random>

#include "protocol/src/field/fq.hpp"
#include "protocol/src/field/fr.hpp"
#include "protocol/src/field/fs.hpp"

using namespace protocol;

namespace {

template <class F>
F random_element(std::mt19937_64& rng)
{
    for (;;) {
        typename F::Limbs x{};
        for (auto& l : x) l = rng();
        x[F::LIMBS - 1] &= (~0ULL) >> (64 * F::LIMBS - F::NUM_BITS);
        if (auto f = F::from_canonical_limbs(x)) return *f;
    }
}

template <class F>
void bm_field_mul(benchmark::State& state)
{
    std::mt19937_64 rng(1);
    F a = random_element<F>(rng), b = random_element<F>(rng);
    for (auto _ : state) {
        a = a * b;
        benchmark::DoNotOptimize(a);
    }
}

template <class F>
void bm_field_square(benchmark::State& state)
{
    std::mt19937_64 rng(1);
    F a = random_element<F>(rng);
    for (auto _ : state) {
        a = a.square();
        benchmark::DoNotOptimize(a);
    }
}

template <class F>
void bm_field_invert(benchmark::State& state)
{
    std::mt19937_64 rng(1);
    F a = random_element<F>(rng);
    for (auto _ : state) {
        a = a.invert_or_zero();
        benchmark::DoNotOptimize(a);
    }
}

}  // namespace

BENCHMARK(bm_field_mul<Fq>)->Name("fq_mul");
BENCHMARK(bm_field_square<Fq>)->Name("fq_square");
BENCHMARK(bm_field_invert<Fq>)->Name("fq_invert");
BENCHMARK(bm_field_mul<Fr>)->Name("fr_mul");
BENCHMARK(bm_field_invert<Fr>)->Name("fr_invert");
BENCHMARK(bm_field_mul<Fs>)->Name("fs_mul");
