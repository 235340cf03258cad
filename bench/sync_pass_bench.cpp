// Whole sync passes against a regression-test node, run as a program of its
// own: a chain of load blocks, each with 50 Sapling outputs that are not the
// wallet's, after ten payments to the wallet, so that the scan keeps ten
// witnesses in step with the tree as a wallet does. Each iteration starts the
// Sapling scan again from the birthday and runs prepare, fetch (without a
// budget limit) and apply; the wallet file is saved with the cheap test key
// derivation.
//
// "outputs_per_second" counts the Sapling outputs of a pass per second:
//   cores:1  the wallet's threads (scanner and block fetcher) share one core,
//            and the rate is per second of this process's CPU time, which is
//            the wall time of a quiet machine and stays put on a busy one;
//   cores:0  all cores, per second of wall time.
// "peak_rss_mib" is this process's peak resident memory (the node's is not
// in it).
//
// VORLANE_SYNC_BENCH_BLOCKS sets the number of load blocks (1000 unless set;
// the run-once test uses a few); a chain of fewer than ten load blocks gets
// as many payments to the wallet as load blocks.

#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "bench/regtest_bench_chain.hpp"
#include "wallet/src/rpc/client.hpp"
#include "wallet/src/wallet/balances.hpp"
#include "wallet/src/wallet/rescan.hpp"
#include "wallet/src/wallet/sync.hpp"

namespace {

constexpr std::uint32_t OUTPUTS_PER_BLOCK = 50;
constexpr std::uint32_t MOST_WALLET_NOTES = 10;
constexpr std::uint64_t NOTE_VALUE = 10000;

std::uint32_t load_blocks()
{
    if (const char* text = std::getenv("VORLANE_SYNC_BENCH_BLOCKS"); text && *text)
        return static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10));
    return 1000;
}

std::uint32_t wallet_notes() { return std::min(MOST_WALLET_NOTES, load_blocks()); }

// The node, its chain and a wallet on it, made once for every benchmark.
struct Chain {
    bench_chain::RegtestChain made{{"vw-sync-bench", wallet_notes(), NOTE_VALUE, load_blocks(), OUTPUTS_PER_BLOCK}};
    std::optional<wallet::Wallet>& wallet = made.wallet;
    const std::string& failure = made.failure;
    std::uint32_t blocks = wallet_notes() + load_blocks();
    std::uint64_t outputs = wallet_notes() + std::uint64_t{load_blocks()} * OUTPUTS_PER_BLOCK;
};

Chain& chain_once()
{
    static Chain chain;
    return chain;
}

// Limits the calling thread, and the threads it starts, to the first
// `cores` processors of the set it may use (0: leaves the set alone).
class CoreLimit {
public:
    explicit CoreLimit(unsigned cores)
    {
        if (cores == 0 || pthread_getaffinity_np(pthread_self(), sizeof m_saved, &m_saved) != 0) return;
        cpu_set_t limited;
        CPU_ZERO(&limited);
        unsigned taken = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu)
            if (CPU_ISSET(cpu, &m_saved)) {
                CPU_SET(cpu, &limited);
                ++taken;
            }
        m_active = pthread_setaffinity_np(pthread_self(), sizeof limited, &limited) == 0;
    }
    ~CoreLimit()
    {
        if (m_active) pthread_setaffinity_np(pthread_self(), sizeof m_saved, &m_saved);
    }
    CoreLimit(const CoreLimit&) = delete;
    CoreLimit& operator=(const CoreLimit&) = delete;

private:
    cpu_set_t m_saved{};
    bool m_active = false;
};

double peak_rss_mib()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kibibytes on Linux
}

void BM_SyncPass(benchmark::State& state)
{
    Chain& chain = chain_once();
    if (!chain.wallet) {
        state.SkipWithError(("no chain: " + chain.failure).c_str());
        return;
    }
    wallet::Wallet& w = *chain.wallet;
    const CoreLimit limit(static_cast<unsigned>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        if (!wallet::reset_sapling_scan(w, std::nullopt)) state.SkipWithError("rescan failed");
        state.ResumeTiming();
        auto plan = wallet::prepare_sync(w);
        if (!plan) {
            state.SkipWithError(plan.error().display().c_str());
            break;
        }
        auto outcome =
            wallet::apply_sync_results(w, wallet::fetch_sync_data(std::move(*plan), std::chrono::hours(24)));
        if (!outcome || !outcome->caught_up || outcome->scanned != chain.blocks) {
            state.SkipWithError(outcome ? "the pass did not reach the tip" : outcome.error().display().c_str());
            break;
        }
    }
    if (wallet::compute_balances(w).shielded != wallet_notes() * NOTE_VALUE) state.SkipWithError("notes not found");
    state.counters["outputs_per_second"] =
        benchmark::Counter(static_cast<double>(chain.outputs), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["blocks"] = static_cast<double>(chain.blocks);
    state.counters["peak_rss_mib"] = peak_rss_mib();
}
BENCHMARK(BM_SyncPass)->Arg(1)->ArgName("cores")->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SyncPass)->Arg(0)->ArgName("cores")->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
