// Previews and confirmations under the wallet slot: a transparent send that
// spends 150 inputs, shielding 150 outputs, and a send from the shielded
// balance that spends two notes, its proofs made on one thread and on all
// cores. A confirmation that proves reads and checks both parameter files
// first, as every confirmation does; the file reading is also reported on
// its own.
//
// VORLANE_SEND_BENCH_QUICK (set for the run-once test) proves only the
// two-spend send, on all cores, and reads the parameter files only there.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/src/files.hpp"
#include "platform/src/process.hpp"
#include "protocol/src/parallel/thread_pool.hpp"
#include "tools/regtest_node/testing/regtest_testing.hpp"
#include "wallet/src/sapling/proving_params.hpp"
#include "wallet/src/storage/wallet_file.hpp"
#include "wallet/src/wallet/confirm.hpp"
#include "wallet/src/wallet/preview.hpp"
#include "wallet/src/wallet/wallet.hpp"
#include "wallet/tests/support/sapling_notes.hpp"

namespace {

using namespace wallet;
using chain::Network;

constexpr std::uint32_t HEIGHT = 500;
constexpr std::uint64_t INPUT_VALUE = 100'000;
const std::string PHRASE =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon art";

// A Regtest wallet in a scratch folder, caught up at HEIGHT, with 150 UTXOs
// of one address and two notes.
struct BenchWallet {
    std::filesystem::path dir;
    // Optional so that the constructor can fill it late and the destructor can drop it before the
    // folder goes.
    std::optional<Wallet> wallet;
    std::filesystem::path params_root;

    BenchWallet()
    {
        ::setenv(FAST_KDF_ENV, "1", 1);
        // The process id keeps runs at the same time apart; a folder left by an earlier process
        // with the same id is removed first.
        dir = std::filesystem::temp_directory_path() / ("vorlane-send-bench-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir / "ZcashParams");
        std::filesystem::create_symlink(regtest::testing::test_spend_params_file(),
                                        dir / "ZcashParams" / std::string(SAPLING_SPEND_NAME));
        auto w = restore_from_phrase(dir / "bench.wallet", "bench passphrase", PHRASE, Network::Regtest,
                                     RpcConfig::own_node(Network::Regtest), 1);
        if (!w) std::abort();
        wallet.emplace(std::move(*w));
        Wallet& ww = *wallet;
        // No node is started here and the coins and notes below are written straight into memory,
        // so a send must not try to sync first.
        ww.sync_before_send = false;
        for (std::uint32_t i = 0; i < 150; ++i) {
            StoredUtxo u;
            // The first byte of the transaction id is i, which stays below 150 and so fits, making
            // all the outpoints distinct.
            u.utxo = NodeUtxo{ww.addresses[0], chain::to_hex(std::array<std::uint8_t, 32>{std::uint8_t(i), 7}),
                              i % 3, "76a9", INPUT_VALUE, HEIGHT - 10};
            ww.data.transparent.utxos.push_back(u);
        }
        // The shielded send pays 800,000. Neither note reaches that alone, but together they hold
        // 1,100,000, so the plan has to spend both.
        const wallet_tests::NoteSpec notes[] = {{600'000}, {500'000, true}};
        ww.data.sapling->tip = wallet_tests::tip_with_notes(ww.keys, HEIGHT, notes);
        // The transparent height, the Sapling tip and the node's block count must all be HEIGHT
        // for the wallet to count as caught up.
        ww.data.transparent.height = HEIGHT;
        refresh_node();
    }
    ~BenchWallet()
    {
        // The wallet goes before the folder that holds its file. Removal takes an error code so
        // that a failure cannot throw out of the destructor.
        wallet.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // Stamps the status with the present time, so that the wallet's view of the node does not grow
    // old during a long run.
    void refresh_node()
    {
        NodeStatus status;
        status.blocks = HEIGHT;
        status.checked_at = platform::unix_seconds_now();
        wallet->node = status;
    }

    // What a confirmation left behind goes, so the next one plans the same.
    void reset()
    {
        // Only pending entries and previews are dropped. The 150 UTXOs and the two notes are not
        // rebuilt, so they must still be as the constructor left them.
        wallet->data.pending.clear();
        wallet->previews.clear();
        refresh_node();
    }

    // A null pool is the all-cores case. Any other pool is held by pointer and must outlive the
    // use of the context.
    ConfirmContext context(protocol::parallel::ThreadPool* pool)
    {
        ConfirmContext c = default_confirm_context();
        c.pool = pool;
        const ParamsPlaces places{dir, regtest::testing::output_params_file().parent_path(), "https://127.0.0.1:9"};
        // The test spend file is checked against a digest taken from that same file, computed once
        // per process; the output file is checked against the built-in hash.
        static const std::string spend_digest = [] {
            auto bytes = platform::read_whole_file(regtest::testing::test_spend_params_file());
            return blake2b_hex(*bytes);
        }();
        // The places are captured by value because the loader is called after this function has
        // returned; the static digest needs no capture.
        c.load_params = [places] { return load_sapling_params(places, ParamsDigests{spend_digest, SAPLING_OUTPUT_HASH}); };
        return c;
    }
};

// One wallet serves all the benchmarks and is built at first use, outside their timed loops. Its
// state carries over from one to the next, which is why they call reset().
BenchWallet& bench_wallet()
{
    static BenchWallet w;
    return w;
}

const std::string& stranger_t()
{
    static const std::string a = encode_t_address(Network::Regtest, PubkeyHash{0x42});
    return a;
}

// The key comes from a fixed seed unrelated to the wallet's phrase, so the payment really leaves
// the wallet.
const std::string& stranger_z()
{
    static const std::string a = [] {
        std::array<std::uint8_t, 64> seed{};
        seed.fill(0x5A);
        const auto keys = sapling_account_key(Network::Regtest, seed);
        return sapling_address_text(Network::Regtest, keys.viewing_key.default_address().second);
    }();
    return a;
}

// Only the variable's presence counts: an empty value or "0" also selects the quick run.
bool quick()
{
    return std::getenv("VORLANE_SEND_BENCH_QUICK") != nullptr;
}

// Every input is needed: 149 inputs give at most 14,155,000 after their fee,
// 150 give 14,250,000 (a change of 50,000 here).
constexpr std::uint64_t SEND_150 = 14'200'000;

// The number is the one the registrations below pass: 0 sends from transparent coins, 1 shields
// them all, and any other spends notes.
std::expected<Preview, WalletError> preview_of(int which, Wallet& w)
{
    switch (which) {
    // The 150 inputs hold 15,000,000. Less a fee of 750,000 that leaves 14,250,000, so paying
    // 14,200,000 gives the change of 50,000.
    case 0: return preview_send(w, stranger_t(), SEND_150, std::nullopt);
    case 1: return preview_shield_all(w);
    default: return preview_send_from_shielded(w, stranger_z(), 800'000, "thanks");
    }
}

// Guards against timing the wrong work: a plan with other counts than the registration expects
// marks the benchmark as skipped. Callers must leave their loop on false.
bool planned_as_meant(benchmark::State& state, const std::expected<Preview, WalletError>& p, std::uint32_t inputs,
                      std::uint32_t notes)
{
    if (!p) {
        state.SkipWithError(p.error().display().c_str());
        return false;
    }
    if (p->inputs != inputs || p->notes != notes) {
        state.SkipWithError("unexpected plan");
        return false;
    }
    return true;
}

void BM_Preview(benchmark::State& state, int which, std::uint32_t inputs, std::uint32_t notes)
{
    auto& bw = bench_wallet();
    // An earlier benchmark may have left previews or a pending transaction behind, which could
    // alter the plan.
    bw.reset();
    for (auto _ : state) {
        auto p = preview_of(which, *bw.wallet);
        if (!planned_as_meant(state, p, inputs, notes)) break;
        state.PauseTiming();
        // Each preview is cleared with the clock stopped, so they do not pile up and the clearing
        // is not measured.
        bw.reset();
        state.ResumeTiming();
    }
}

void BM_Confirm(benchmark::State& state, int which, std::uint32_t inputs, std::uint32_t notes, bool one_thread)
{
    // Of the confirmations, the quick run keeps the transparent send and the two-spend send on all
    // cores.
    if (quick() && (one_thread || which == 1)) {
        state.SkipWithError("left out of the quick run");
        return;
    }
    auto& bw = bench_wallet();
    // Made only when one thread is asked for, and declared before the context so that it is
    // destroyed after it.
    std::optional<protocol::parallel::ThreadPool> single;
    if (one_thread) single.emplace(1);
    const ConfirmContext context = bw.context(single ? &*single : nullptr);
    for (auto _ : state) {
        state.PauseTiming();
        bw.reset();
        // Every confirmation gets a new preview from a reset wallet. Both are made with the clock
        // stopped, so only confirm_preview is timed.
        auto p = preview_of(which, *bw.wallet);
        if (!planned_as_meant(state, p, inputs, notes)) break;
        state.ResumeTiming();
        auto signed_tx = confirm_preview(*bw.wallet, *p, context);
        if (!signed_tx) {
            state.SkipWithError(signed_tx.error().display().c_str());
            break;
        }
        benchmark::DoNotOptimize(signed_tx->raw_hex);
    }
    // Clears what the last confirmation left, since the loop resets only before each one.
    bw.reset();
}

void BM_LoadParams(benchmark::State& state)
{
    if (quick()) {
        state.SkipWithError("left out of the quick run");
        return;
    }
    auto& bw = bench_wallet();
    // The pool plays no part here: the loader uses only the places and digests.
    const ConfirmContext context = bw.context(nullptr);
    for (auto _ : state) {
        auto params = context.load_params();
        if (!params) {
            state.SkipWithError(params.error().display().c_str());
            break;
        }
        benchmark::DoNotOptimize(params->spend);
    }
}

// The arguments after the name are the kind of send, the inputs and the notes its plan must have;
// BM_Confirm also takes whether to use one thread.
BENCHMARK_CAPTURE(BM_Preview, transparent_150_inputs, 0, 150, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Confirm, transparent_150_inputs, 0, 150, 0, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Preview, shield_150_utxos, 1, 150, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Confirm, shield_150_utxos_all_cores, 1, 150, 0, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Confirm, shield_150_utxos_one_thread, 1, 150, 0, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Preview, shielded_two_spends, 2, 0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Confirm, shielded_two_spends_all_cores, 2, 0, 2, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Confirm, shielded_two_spends_one_thread, 2, 0, 2, true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadParams)->Unit(benchmark::kMillisecond);

}  // namespace
