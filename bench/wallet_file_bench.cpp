// Save and load of a wallet file at the default key-derivation cost (64 MiB,
// 3 passes) and in fast-test mode (8 MiB, 1 pass). Every save and load pays
// one full key derivation, which dominates. The derivation alone at the
// default cost is timed three ways: as the wallet runs it, with the portable
// libargon2, and as libsodium's crypto_pwhash called directly. An unlock pays
// the derivation its file's header asks for before the tag is checked, so
// the headers of hostile files are timed too, beside a saved file's.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <sodium.h>

#include "wallet/src/storage/argon2id.hpp"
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

void BM_FileKey(benchmark::State& state)
{
    const std::array<std::uint8_t, wallet::FILE_SALT_BYTES> salt{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const std::string_view pass = "a passphrase";
    const wallet::Argon2idCost cost{wallet::KDF_M_COST_KIB, wallet::KDF_T_COST, wallet::KDF_P_COST};
    if (sodium_init() < 0) {
        state.SkipWithError("sodium_init failed");
        return;
    }
    std::array<std::uint8_t, wallet::FILE_KEY_BYTES> key{};
    for (auto _ : state) {
        bool ok = false;
        switch (state.range(0)) {
        case 0: ok = wallet::argon2id(key, pass, salt, cost).has_value(); break;
        case 1: ok = wallet::argon2id_portable(key, pass, salt, cost).has_value(); break;
        default:
            ok = crypto_pwhash(key.data(), key.size(), pass.data(), pass.size(), salt.data(), cost.t_cost,
                               std::size_t{cost.m_cost_kib} * 1024, crypto_pwhash_ALG_ARGON2ID13) == 0;
        }
        if (!ok) state.SkipWithError("derivation failed");
        benchmark::DoNotOptimize(key);
    }
}

// Arguments: memory in KiB, passes, lanes of the header.
void BM_HeaderKey(benchmark::State& state)
{
    const wallet::KdfParams kdf{"argon2id", static_cast<std::uint32_t>(state.range(0)),
                                static_cast<std::uint32_t>(state.range(1)), static_cast<std::uint32_t>(state.range(2)),
                                "AQIDBAUGBwgJCgsMDQ4PEA=="};
    for (auto _ : state) {
        auto key = wallet::derive_file_key("a passphrase", kdf);
        if (!key) state.SkipWithError(key.error().display().c_str());
        benchmark::DoNotOptimize(key);
    }
}

}  // namespace

// A saved file's header; a thousand lanes of 8 KiB, at 8 and 2 passes (once
// a thread per lane for every slice of every pass); the costliest header
// accepted (all its memory and passes, as many lanes as the memory holds).
BENCHMARK(BM_HeaderKey)
    ->Args({wallet::KDF_M_COST_KIB, wallet::KDF_T_COST, wallet::KDF_P_COST})
    ->Args({8192, 8, 1024})
    ->Args({8192, 2, 1024})
    ->Args({327680, 2, 40960})
    ->Unit(benchmark::kMillisecond);
// Argument: 0 = as the wallet derives, 1 = portable libargon2, 2 = libsodium directly.
BENCHMARK(BM_FileKey)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
// Argument: 0 = default cost, 1 = fast-test mode.
BENCHMARK(BM_Save)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
