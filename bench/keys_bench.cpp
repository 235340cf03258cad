// The cost of the seed (2048 rounds of HMAC-SHA512) and of deriving
// transparent addresses the way the wallet does: the full BIP-44 path from
// the seed, the public key and the address text for each index.

#include <benchmark/benchmark.h>

#include "wallet/src/keys/phrase.hpp"
#include "wallet/src/keys/transparent.hpp"

namespace {

platform::SecretString bench_phrase()
{
    std::string text;
    for (int i = 0; i < 23; ++i) text += "abandon ";
    text += "art";
    return std::move(*wallet::normalize_phrase(text));
}

void BM_SeedFromPhrase(benchmark::State& state)
{
    const auto phrase = bench_phrase();
    for (auto _ : state) {
        auto seed = wallet::seed_from_phrase(phrase);
        benchmark::DoNotOptimize(seed.data());
    }
}
BENCHMARK(BM_SeedFromPhrase)->Unit(benchmark::kMillisecond);

void BM_NormalizePhrase(benchmark::State& state)
{
    const auto phrase = bench_phrase();
    for (auto _ : state) {
        auto checked = wallet::normalize_phrase(phrase.view());
        benchmark::DoNotOptimize(checked);
    }
}
BENCHMARK(BM_NormalizePhrase)->Unit(benchmark::kMicrosecond);

void BM_Derive1000TransparentAddresses(benchmark::State& state)
{
    const auto seed = wallet::seed_from_phrase(bench_phrase());
    for (auto _ : state) {
        for (std::int32_t index = 0; index < 1000; ++index) {
            auto secret = wallet::transparent_key(chain::Network::Testnet, seed.span(), wallet::EXTERNAL_CHAIN, index);
            auto address = wallet::secret_key_address(chain::Network::Testnet, secret->span());
            benchmark::DoNotOptimize(address);
        }
    }
}
BENCHMARK(BM_Derive1000TransparentAddresses)->Unit(benchmark::kMillisecond);

}  // namespace
