// Save and load of a wallet file at the default key-derivation cost (64 MiB,
// 3 passes) and in fast-test mode (8 MiB, 1 pass). Every save and load pays
// one full key derivation, which dominates.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "wallet/src/storage/wallet_file.hpp"

namespace {

std::filesystem::path bench_path()
{
    return std::filesystem::temp_directory_path() / ("vw-bench-" + std::to_string(::getpid())) / "testnet.wallet";
}

// A plaintext of a typical size for a synced wallet.
const std::string& plaintext()
{
    static const std::string text(256 * 1024, 'x');
    return text;
}

std::span<const std::uint8_t> bytes()
{
    return {reinterpret_cast<const std::uint8_t*>(plaintext().data()), plaintext().size()};
}

void set_mode(bool fast)
{
    if (fast) ::setenv(wallet::FAST_KDF_ENV, "", 1);
    else ::unsetenv(wallet::FAST_KDF_ENV);
}

void BM_Save(benchmark::State& state)
{
    set_mode(state.range(0) != 0);
    const auto path = bench_path();
    for (auto _ : state) {
        auto saved = wallet::save_wallet_file(path, chain::Network::Testnet, "a passphrase", bytes());
        if (!saved) state.SkipWithError(saved.error().display().c_str());
    }
    std::filesystem::remove_all(path.parent_path());
}

void BM_Load(benchmark::State& state)
{
    set_mode(state.range(0) != 0);
    const auto path = bench_path();
    if (!wallet::save_wallet_file(path, chain::Network::Testnet, "a passphrase", bytes())) {
        state.SkipWithError("save failed");
        return;
    }
    for (auto _ : state) {
        auto loaded = wallet::load_wallet_file(path, "a passphrase");
        if (!loaded) state.SkipWithError(loaded.error().display().c_str());
        benchmark::DoNotOptimize(loaded);
    }
    std::filesystem::remove_all(path.parent_path());
}

}  // namespace

// Argument: 0 = default cost, 1 = fast-test mode.
BENCHMARK(BM_Save)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
