// Reading and checking Groth16 parameter files: the published output file,
// and a file of the spend file's exact shape and size assembled from the
// output file's points (the spend file itself is not at hand here). Points
// are checked to lie on their curves; subgroup membership is left to the
// file digest, as when the wallet loads the parameters.

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "protocol/src/groth16/parameters.hpp"
#include "protocol/src/parallel/thread_pool.hpp"

namespace {

using namespace protocol;

const std::vector<std::uint8_t>& output_file()
{
    static const std::vector<std::uint8_t> bytes = [] {
        std::ifstream in(std::string(VORLANE_TESTDATA_DIR) + "/sapling-params/sapling-output.params", std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    return bytes;
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (24 - 8 * i)));
}

// Spend shape: ic 8, h 131071, l 98638, a 85390, b 61300, 97 contributions.
const std::vector<std::uint8_t>& spend_sized_file()
{
    static const std::vector<std::uint8_t> bytes = [] {
        const auto& src = output_file();
        if (src.size() != 3592860) return std::vector<std::uint8_t>();
        std::vector<std::uint8_t> out(src.begin(), src.begin() + 864);
        auto copy_points = [&](std::size_t source_at, std::size_t source_count, std::size_t size, std::size_t n) {
            put_u32(out, static_cast<std::uint32_t>(n));
            for (std::size_t i = 0; i < n; ++i) {
                const auto p = src.begin() + static_cast<std::ptrdiff_t>(source_at + 4 + (i % source_count) * size);
                out.insert(out.end(), p, p + static_cast<std::ptrdiff_t>(size));
            }
        };
        copy_points(864, 6, 96, 8);
        copy_points(1444, 8191, 96, 131071);
        copy_points(787784, 7821, 96, 98638);
        copy_points(1538604, 6298, 96, 85390);
        copy_points(2143216, 4850, 96, 61300);
        copy_points(2608820, 4850, 192, 61300);
        out.insert(out.end(), src.begin() + 3540024, src.end());
        return out;
    }();
    return bytes;
}

void read(benchmark::State& state, const std::vector<std::uint8_t>& bytes, parallel::ThreadPool* pool)
{
    if (bytes.empty()) {
        state.SkipWithError("parameter file not found");
        return;
    }
    for (auto _ : state) {
        auto params = groth16::read_parameters(bytes, bls12_381::SubgroupCheck::no, pool);
        if (!params) state.SkipWithError(params.error().message.c_str());
        benchmark::DoNotOptimize(params);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_ReadOutputParams(benchmark::State& state) { read(state, output_file(), &parallel::ThreadPool::global()); }
void BM_ReadSpendSizedParams(benchmark::State& state)
{
    read(state, spend_sized_file(), &parallel::ThreadPool::global());
}
void BM_ReadSpendSizedParamsOneThread(benchmark::State& state) { read(state, spend_sized_file(), nullptr); }

}  // namespace

BENCHMARK(BM_ReadOutputParams)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadSpendSizedParams)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadSpendSizedParamsOneThread)->Unit(benchmark::kMillisecond);
