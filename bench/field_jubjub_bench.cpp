// Field, Jubjub and Pedersen hash speed.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "protocol/src/field/fq.hpp"
#include "protocol/src/field/fr.hpp"
#include "protocol/src/field/fs.hpp"
#include "protocol/src/jubjub/group_hash.hpp"
#include "protocol/src/jubjub/pedersen.hpp"
#include "protocol/src/jubjub/point.hpp"
#include "protocol/src/jubjub/point_lanes.hpp"

using namespace protocol;

namespace {

// Draws a field element by rejection: fill the limbs with random bits, cut them to the modulus's
// bit length and try again until the value is canonical. Reducing instead would favour small
// values. The modulus has its top bit set at that length, so a draw succeeds more than half the
// time.
template <class F>
F random_element(std::mt19937_64& rng)
{
    for (;;) {
        typename F::Limbs x{};
        for (auto& l : x) l = rng();
        // Clears the bits above NUM_BITS in the top limb. With 4 limbs and 255 bits the shift is
        // 256 - 255 = 1, which leaves 63 bits there. Without the mask many more draws would be
        // rejected.
        x[F::LIMBS - 1] &= (~0ULL) >> (64 * F::LIMBS - F::NUM_BITS);
        if (auto f = F::from_canonical_limbs(x)) return *f;
    }
}

// Each product is an operand of the next, so the multiplications cannot overlap and the figure is
// the latency of one.
template <class F>
void bm_field_mul(benchmark::State& state)
{
    // A fixed seed gives the same operands on every run, which keeps results comparable between
    // builds.
    std::mt19937_64 rng(1);
    F a = random_element<F>(rng), b = random_element<F>(rng);
    for (auto _ : state) {
        a = a * b;
        benchmark::DoNotOptimize(a);
    }
}

// A chain of one-operand operations (square, inverse), each on the last result.
template <class F, F (F::*Op)() const>
void bm_field_chain(benchmark::State& state)
{
    std::mt19937_64 rng(1);
    F a = random_element<F>(rng);
    for (auto _ : state) {
        // With an inversion as Op the chain swaps between two values, x and 1/x, so the figure
        // rests on that one pair of inputs.
        a = (a.*Op)();
        benchmark::DoNotOptimize(a);
    }
}

}  // namespace

BENCHMARK(bm_field_mul<Fq>)->Name("fq_mul");
BENCHMARK(bm_field_chain<Fq, &Fq::square>)->Name("fq_square");
// The two inversions of a field start from the same seed and so from the same element, which lets
// their times be compared directly.
BENCHMARK(bm_field_chain<Fq, &Fq::invert_or_zero>)->Name("fq_invert");
BENCHMARK(bm_field_chain<Fq, &Fq::invert_fermat>)->Name("fq_invert_fermat");
BENCHMARK(bm_field_mul<Fr>)->Name("fr_mul");
BENCHMARK(bm_field_chain<Fr, &Fr::square>)->Name("fr_square");
BENCHMARK(bm_field_chain<Fr, &Fr::invert_or_zero>)->Name("fr_invert");
BENCHMARK(bm_field_chain<Fr, &Fr::invert_fermat>)->Name("fr_invert_fermat");
BENCHMARK(bm_field_mul<Fs>)->Name("fs_mul");
BENCHMARK(bm_field_chain<Fs, &Fs::invert_or_zero>)->Name("fs_invert");
BENCHMARK(bm_field_chain<Fs, &Fs::invert_fermat>)->Name("fs_invert_fermat");

namespace {

// Reduces 512 random bits modulo the group order. The input is so much wider than the order that
// the bias is negligible, and no retry loop is needed as in random_element.
Fs random_scalar(std::mt19937_64& rng)
{
    std::array<std::uint8_t, 64> wide;
    for (auto& b : wide) b = static_cast<std::uint8_t>(rng());
    return Fs::from_bytes_wide_le(wide);
}

// Independent products, to show throughput rather than the latency of one chain.
void bm_fq_mul_throughput(benchmark::State& state)
{
    std::mt19937_64 rng(2);
    std::array<Fq, 8> a;
    for (auto& x : a) x = random_element<Fq>(rng);
    const Fq b = random_element<Fq>(rng);
    for (auto _ : state) {
        // No product depends on another within this pass, so the CPU may overlap the eight; each
        // still depends on its own result from the pass before.
        for (auto& x : a) x = x * b;
        benchmark::DoNotOptimize(a);
    }
    // Counts eight products per iteration, so the reported rate is in single multiplications.
    state.SetItemsProcessed(state.iterations() * 8);
}

void bm_jubjub_mul_ct(benchmark::State& state)
{
    std::mt19937_64 rng(3);
    const jubjub::Point p = jubjub::generator(jubjub::Generator::spending_key) * random_scalar(rng);
    Fs s = random_scalar(rng);
    for (auto _ : state) {
        benchmark::DoNotOptimize(p * s);
        // Moves to a new scalar so that the figure does not rest on one value; the cheap field
        // addition is included in the time.
        s = s + Fs::one();
    }
}

// Trial decryption's key agreement for two keys on one point (constant time
// in the keys): the point's multiples made once, then [k] P for each key.
void bm_jubjub_shared_base_two_keys(benchmark::State& state)
{
    std::mt19937_64 rng(3);
    jubjub::Point p = jubjub::generator(jubjub::Generator::spending_key) * random_scalar(rng);
    // The keys are recoded into signed digits once, before the loop, so the figure leaves that
    // work out.
    const auto k1 = jubjub::SignedDigits::of(random_scalar(rng)), k2 = jubjub::SignedDigits::of(random_scalar(rng));
    for (auto _ : state) {
        // Built inside the loop on purpose: the multiples belong to one point, and their cost is
        // shared by the two products below.
        const jubjub::SharedBaseMultiples multiples(p);
        const jubjub::Point a = multiples.mul(k1), b = multiples.mul(k2);
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        // Changes the point for the next iteration, so the multiples have to be made afresh. This
        // one point addition is timed too.
        p = p + jubjub::generator(jubjub::Generator::spending_key);
    }
}

// The same for eight points at once in eight lanes (IFMA where the CPU has
// it, else the portable lanes); "per_output" is the time of one point.
void bm_jubjub_shared_base_two_keys_lanes(benchmark::State& state)
{
    std::mt19937_64 rng(3);
    std::array<jubjub::Point, jubjub::POINT_LANES> points;
    for (auto& p : points) p = jubjub::generator(jubjub::Generator::spending_key) * random_scalar(rng);
    const auto k1 = jubjub::SignedDigits::of(random_scalar(rng)), k2 = jubjub::SignedDigits::of(random_scalar(rng));
    const jubjub::SignedDigits* keys[] = {&k1, &k2};
    // Room for one result per pair of key and point: two keys times the number of lanes.
    std::vector<jubjub::Point> out(2 * jubjub::POINT_LANES);
    for (auto _ : state) {
        jubjub::shared_base_mul_lanes(points, keys, out);
        benchmark::DoNotOptimize(out.data());
        // Changing one of the points is enough to make the next call's input differ, and adds a
        // single point addition to the time.
        points[0] = points[0] + jubjub::generator(jubjub::Generator::spending_key);
    }
    // A rate divides the count by the time and the inversion turns that into time per count: 1000
    // iterations of 8 points in 2 seconds give 2 / 8000 = 0.25 ms. A point's figure covers its
    // products with both keys.
    state.counters["per_output"] = benchmark::Counter(static_cast<double>(state.iterations() * jubjub::POINT_LANES),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel(jubjub::point_lanes_ifma_available() ? "ifma" : "portable");
}

void bm_jubjub_mul_var(benchmark::State& state)
{
    // The same seed and order of draws as in bm_jubjub_mul_ct, so both multiply the same point by
    // the same scalars.
    std::mt19937_64 rng(3);
    const jubjub::Point p = jubjub::generator(jubjub::Generator::spending_key) * random_scalar(rng);
    Fs s = random_scalar(rng);
    for (auto _ : state) {
        benchmark::DoNotOptimize(p.mul_var(s));
        s = s + Fs::one();
    }
}

void bm_jubjub_fixed_base(benchmark::State& state)
{
    std::mt19937_64 rng(4);
    // Fetched before the loop, so that building the table is not part of the figure.
    const auto& table = jubjub::generator_table(jubjub::Generator::spending_key);
    Fs s = random_scalar(rng);
    for (auto _ : state) {
        benchmark::DoNotOptimize(table.mul(s));
        s = s + Fs::one();
    }
}

void bm_jubjub_decode(benchmark::State& state)
{
    const auto enc = jubjub::generator(jubjub::Generator::spending_key).to_bytes();
    for (auto _ : state) benchmark::DoNotOptimize(jubjub::Point::from_bytes(enc));
}

// The decoding for public encodings (epk, cv, rk).
void bm_jubjub_decode_var(benchmark::State& state)
{
    const auto enc = jubjub::generator(jubjub::Generator::spending_key).to_bytes();
    for (auto _ : state) benchmark::DoNotOptimize(jubjub::Point::from_bytes_var(enc));
}

// Eight encodings at once (their square roots side by side where the CPU has
// IFMA); "per_point" is the time of one.
void bm_jubjub_decode_var_x8(benchmark::State& state)
{
    std::mt19937_64 rng(7);
    std::array<std::array<std::uint8_t, 32>, jubjub::POINT_LANES> encodings;
    std::array<const std::array<std::uint8_t, 32>*, jubjub::POINT_LANES> refs;
    for (std::size_t i = 0; i < encodings.size(); ++i) {
        encodings[i] = (jubjub::generator(jubjub::Generator::spending_key) * random_scalar(rng)).to_bytes();
        // The decoder takes pointers, so encodings must stay in place and alive for as long as
        // refs is used.
        refs[i] = &encodings[i];
    }
    for (auto _ : state) benchmark::DoNotOptimize(jubjub::Point::from_bytes_var_x8(refs));
    state.counters["per_point"] = benchmark::Counter(static_cast<double>(state.iterations() * jubjub::POINT_LANES),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// MerkleCRH: a Pedersen hash of 6 + 510 = 516 bits and the u-coordinate.
void bm_pedersen_516(benchmark::State& state)
{
    std::array<std::uint8_t, 32> left = Fr::from_u64(12345).to_bytes_le(), right = Fr::from_u64(678).to_bytes_le();
    for (auto _ : state) {
        // The digest becomes the next left child, so each hash waits for the one before and sees
        // new input.
        left = jubjub::merkle_hash(5, left, right);
        benchmark::DoNotOptimize(left);
    }
}

// The same hash for public tree nodes (table lookups, variable time).
void bm_pedersen_516_var(benchmark::State& state)
{
    std::array<std::uint8_t, 32> left = Fr::from_u64(12345).to_bytes_le(), right = Fr::from_u64(678).to_bytes_le();
    (void)jubjub::merkle_hash_var(5, left, right);  // the tables, built once
    for (auto _ : state) {
        left = jubjub::merkle_hash_var(5, left, right);
        benchmark::DoNotOptimize(left);
    }
}

// A tree level's worth of hashes at once, sharing one inversion; per hash.
void bm_pedersen_516_batch_var(benchmark::State& state)
{
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    std::vector<jubjub::MerkleHashInput> inputs(n);
    for (std::size_t i = 0; i < n; ++i)
        inputs[i] = {5, Fr::from_u64(12345 + i).to_bytes_le(), Fr::from_u64(678 + i).to_bytes_le()};
    std::vector<std::array<std::uint8_t, 32>> out(n);
    // An untimed first call, so that one-time set-up stays out of the loop. The inputs are
    // unchanged by it.
    jubjub::merkle_hash_batch_var(inputs, out);
    for (auto _ : state) {
        jubjub::merkle_hash_batch_var(inputs, out);
        // Feeds each digest back as its own pair's left child, so the next batch hashes new data.
        // The copying, 64 times 32 bytes for the registered size, is timed.
        for (std::size_t i = 0; i < n; ++i) inputs[i].left = out[i];
        benchmark::DoNotOptimize(out);
    }
    // Items are single hashes, so the rate can be set against the one-at-a-time benchmarks.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}

void bm_note_commitment(benchmark::State& state)
{
    std::mt19937_64 rng(5);
    const auto g_d = jubjub::generator(jubjub::Generator::spending_key).to_bytes();
    const auto pk_d = jubjub::generator(jubjub::Generator::proof_generation_key).to_bytes();
    const Fs rcm = random_scalar(rng);
    // The conversion to affine coordinates is timed with the commitment, as a caller needs the
    // affine form to read a coordinate.
    for (auto _ : state) benchmark::DoNotOptimize(jubjub::note_commitment(g_d, pk_d, 100000, rcm).to_affine());
}

}  // namespace

BENCHMARK(bm_fq_mul_throughput)->Name("fq_mul_throughput_x8");
BENCHMARK(bm_jubjub_mul_ct)->Name("jubjub_mul_constant_time");
BENCHMARK(bm_jubjub_shared_base_two_keys)->Name("jubjub_mul_constant_time_two_keys_shared_point");
BENCHMARK(bm_jubjub_shared_base_two_keys_lanes)->Name("jubjub_mul_constant_time_two_keys_shared_point_lanes_x8");
BENCHMARK(bm_jubjub_mul_var)->Name("jubjub_mul_var");
BENCHMARK(bm_jubjub_fixed_base)->Name("jubjub_fixed_base_mul");
BENCHMARK(bm_jubjub_decode)->Name("jubjub_decode");
BENCHMARK(bm_jubjub_decode_var)->Name("jubjub_decode_var");
BENCHMARK(bm_jubjub_decode_var_x8)->Name("jubjub_decode_var_x8");
BENCHMARK(bm_pedersen_516)->Name("pedersen_hash_516_bits_merkle");
BENCHMARK(bm_pedersen_516_var)->Name("pedersen_hash_516_bits_merkle_var");
// The argument is the batch size n: 64 hashes, which take 128 child nodes.
BENCHMARK(bm_pedersen_516_batch_var)->Name("pedersen_hash_516_bits_merkle_batch_var")->Arg(64);
BENCHMARK(bm_note_commitment)->Name("note_commitment");

// Eight-lane Fr products on IFMA, four independent vectors (as the point
// formulas have them); "per_element" is the time of one product of one lane.
// Compiled for AVX-512 after everything else, and run only where the CPU has it.
#if defined(__x86_64__) && defined(__GNUC__)
#include "protocol/src/field/lanes_ifma_begin.hpp"

namespace {

// Built with AVX-512 instructions, so it must be called only after the CPU check in
// bm_fr_mul_lanes_ifma; elsewhere it would stop on an illegal instruction.
void fr_mul_lanes_ifma(benchmark::State& state)
{
    using V = lanes::IfmaLanes;
    using F = lanes::FrLanes<V>;
    std::mt19937_64 rng(6);
    lanes::FrLane<V> a[4], b;
    auto random_lanes = [&] {
        const Fr x = random_element<Fr>(rng);
        V limbs[4];
        // Copies limb i to every lane, so all lanes of one vector hold the same element. The limbs
        // are passed on in Montgomery form, which is what from_montgomery64 takes.
        for (std::size_t i = 0; i < 4; ++i) limbs[i] = V::splat(x.montgomery_limbs()[i]);
        return F::from_montgomery64(limbs);
    };
    for (auto& x : a) x = random_lanes();
    b = random_lanes();
    for (auto _ : state) {
        // The four products are independent of each other, so their instructions can overlap; each
        // vector goes on from its own last result.
        for (auto& x : a) x = F::mul(x, b);
        benchmark::DoNotOptimize(a);
    }
    // One iteration makes 4 vectors times 8 lanes = 32 products, and the inverted rate gives the
    // time of one.
    state.counters["per_element"] = benchmark::Counter(static_cast<double>(state.iterations() * 4 * lanes::LANES),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

#include "protocol/src/field/lanes_ifma_end.hpp"

namespace {

// Stands outside the AVX-512 section, so the check itself can run on a CPU without those
// instructions.
void bm_fr_mul_lanes_ifma(benchmark::State& state)
{
    if (!jubjub::point_lanes_ifma_available()) {
        state.SkipWithError("no AVX-512 IFMA on this CPU");
        return;
    }
    fr_mul_lanes_ifma(state);
}

}  // namespace

BENCHMARK(bm_fr_mul_lanes_ifma)->Name("fr_mul_lanes_ifma_x8");
#endif
