// Planning and signing transparent sends under the wallet slot: the
// spendable list of a wallet with 10,000 stored outputs, a send and a sweep
// over them, and signing a plan of the largest size (150 inputs).

#include <benchmark/benchmark.h>

#include <random>

#include "chain_protocol/src/value/txid.hpp"
#include "wallet/src/keys/transparent.hpp"
#include "wallet/src/tx/transparent_plan.hpp"
#include "wallet/src/tx/transparent_sign.hpp"

namespace {

constexpr std::size_t STORED = 10'000;

// Keeps the low byte of each of 32 draws, which gives 64 hex characters and moves the caller's
// generator on by 32 steps.
std::string random_txid(std::mt19937_64& rng)
{
    std::vector<std::uint8_t> b(32);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    return chain::to_hex(b);
}

// One key serves both owner() and the lookup in BM_Sign150Inputs, so the signing key matches the
// address of every stored output.
platform::SecretBytes secret_one()
{
    platform::SecretBytes s(32);
    s.data()[31] = 1;
    return s;
}

const std::string& owner()
{
    static const std::string a = *wallet::secret_key_address(chain::Network::Testnet, secret_one().span());
    return a;
}

const wallet::WalletData& wallet_with_outputs()
{
    static const wallet::WalletData data = [] {
        // The fixed seed gives the same wallet on every run. The braces below evaluate their draws
        // from left to right, so reordering them changes the data.
        std::mt19937_64 rng(11);
        wallet::WalletData d;
        d.transparent.height = 2'000'000;
        for (std::size_t i = 0; i < STORED; ++i) {
            // Output indexes run from 0 to 3, values from 1,000 to 1,000,999 and heights from
            // 1,000,000 to 1,998,999, all below the wallet's height of 2,000,000.
            wallet::NodeUtxo u{owner(), random_txid(rng), static_cast<std::uint32_t>(rng() % 4), "76a9",
                               1000 + rng() % 1'000'000, static_cast<std::uint32_t>(1'000'000 + rng() % 999'000)};
            // The flag is set on 200 of the 10,000 outputs: 0, 50, 100 and so on up to 9,950.
            d.transparent.utxos.push_back(wallet::StoredUtxo{u, i % 50 == 0});
        }
        // Names outputs 0, 7, 14 up to 693 as inputs of pending transactions, in the form
        // "txid:index". Two of them, 0 and 350, also carry the flag set above.
        for (std::size_t i = 0; i < 100; ++i) {
            wallet::PendingTx p;
            const auto& u = d.transparent.utxos[i * 7].utxo;
            p.inputs = {u.txid + ":" + std::to_string(u.output_index)};
            d.pending.push_back(p);
        }
        return d;
    }();
    return data;
}

void BM_SpendableUtxos(benchmark::State& state)
{
    const auto& d = wallet_with_outputs();
    for (auto _ : state) benchmark::DoNotOptimize(wallet::spendable_utxos(d, true));
}
BENCHMARK(BM_SpendableUtxos)->Unit(benchmark::kMillisecond);

void BM_PlanSend(benchmark::State& state)
{
    // Built before the loop, so that only the planning is timed.
    const auto utxos = wallet::spendable_utxos(wallet_with_outputs(), false);
    // With no output above 1,000,999, this amount takes at least 50 inputs: 49 of the largest
    // reach only 49,048,951.
    for (auto _ : state) benchmark::DoNotOptimize(wallet::plan_send(utxos, 50'000'000));
}
BENCHMARK(BM_PlanSend)->Unit(benchmark::kMillisecond);

void BM_PlanSweep(benchmark::State& state)
{
    const auto utxos = wallet::spendable_utxos(wallet_with_outputs(), false);
    for (auto _ : state) benchmark::DoNotOptimize(wallet::plan_sweep(utxos));
}
BENCHMARK(BM_PlanSweep)->Unit(benchmark::kMillisecond);

void BM_Sign150Inputs(benchmark::State& state)
{
    const auto plan = *wallet::plan_sweep(wallet::spendable_utxos(wallet_with_outputs(), false));
    const wallet::TransparentAddress to{wallet::TransparentKind::P2pkh, wallet::PubkeyHash{1}};
    // Ignores the address it is asked for, which works because every output belongs to owner().
    const wallet::KeyLookup keys = [](std::string_view) -> std::optional<platform::SecretBytes> { return secret_one(); };
    for (auto _ : state) {
        // The two numbers are 1 and 41 above the wallet's height of 2,000,000.
        auto signed_tx = wallet::sign_transparent_tx(plan, 2'000'001, 2'000'041, to, std::nullopt, keys);
        if (!signed_tx) state.SkipWithError(signed_tx.error().display().c_str());
        benchmark::DoNotOptimize(signed_tx);
    }
}
BENCHMARK(BM_Sign150Inputs)->Unit(benchmark::kMillisecond);

}  // namespace
