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
#include <stdlib.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "tools/regtest_node/testing/regtest_testing.hpp"
#include "wallet/src/rpc/client.hpp"
#include "wallet/src/storage/wallet_file.hpp"
#include "wallet/src/wallet/addresses.hpp"
#include "wallet/src/wallet/balances.hpp"
#include "wallet/src/wallet/rescan.hpp"
#include "wallet/src/wallet/sync.hpp"

namespace {

constexpr std::uint32_t OUTPUTS_PER_BLOCK = 50;
constexpr std::uint32_t MOST_WALLET_NOTES = 10;
constexpr std::uint64_t NOTE_VALUE = 10000;

const std::string PHRASE =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon art";

std::uint32_t load_blocks()
{
    if (const char* text = std::getenv("VORLANE_SYNC_BENCH_BLOCKS"); text && *text)
        return static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10));
    return 1000;
}

std::uint32_t wallet_notes() { return std::min(MOST_WALLET_NOTES, load_blocks()); }

// The node, its chain and a wallet on it, made once for every benchmark.
struct Chain {
    std::unique_ptr<regtest::testing::ChildNode> node;
    std::filesystem::path dir;
    std::optional<wallet::Wallet> wallet;
    std::uint32_t blocks = 0;
    std::uint64_t outputs = 0;
    std::string failure;

    Chain()
    {
        ::setenv(wallet::FAST_KDF_ENV, "1", 1);
        regtest::testing::StartOptions options;
        options.cookie = true;
        auto started = regtest::testing::start_child_node(options);
        if (!started) {
            failure = started.error();
            return;
        }
        node = std::move(*started);
        wallet::RpcConfig config;
        config.url = node->url();
        config.cookie_path = node->cookie_file();
        config.timeout_secs = 600;
        config.mode = wallet::RpcMode::OwnNode;
        auto control = wallet::RpcClient::create(config);
        if (!control) {
            failure = control.error().display();
            return;
        }

        dir = std::filesystem::temp_directory_path() / ("vw-sync-bench-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        auto w = wallet::restore_from_phrase(dir / "bench.wallet", "bench passphrase", PHRASE,
                                             chain::Network::Regtest, config, 1);
        if (!w) {
            failure = w.error().display();
            return;
        }
        const std::string to = wallet::current_shielded_address(*w)->address;
        for (std::uint32_t i = 0; i < wallet_notes(); ++i)
            if (auto paid = control->call("regtest_paysapling", wallet::rpc_params(to, NOTE_VALUE, "")); !paid) {
                failure = paid.error().display();
                return;
            }
        // In pieces, so that no single control call runs for long.
        for (std::uint32_t done = 0, total = load_blocks(); done < total;) {
            const std::uint32_t now = std::min<std::uint32_t>(100, total - done);
            auto mined = control->call("regtest_mineforeign", wallet::rpc_params(now, OUTPUTS_PER_BLOCK));
            if (!mined) {
                failure = mined.error().display();
                return;
            }
            done += now;
        }
        wallet.emplace(std::move(*w));
        blocks = wallet_notes() + load_blocks();
        outputs = wallet_notes() + std::uint64_t{load_blocks()} * OUTPUTS_PER_BLOCK;
    }

    ~Chain()
    {
        wallet.reset();
        node.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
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
