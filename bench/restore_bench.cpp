// A whole restore through a regression-test node, pass after pass as the
// application's sync worker runs it: each pass builds a client of its own,
// asks the node's tip and runs one Sapling sync step with the worker's 3 s
// budget, until a step reports the wallet caught up. The node runs as a
// program of its own, so its work is in the wall time that is measured.
//
// The chain: ten payments to the wallet, then load blocks of three foreign
// Sapling outputs each, so that the node's answers, not the scan's
// arithmetic, take most of the time. Each iteration restores from block 1.
//
// "check:1" holds every batch against the node's tree state after its last
// block, as the wallet always does; "check:0" is the same restore without
// that check, to show what it costs.
//
// Counters of one restore: "rpc_calls" counts every JSON-RPC call (each call
// of a batch by itself), "passes" the sync passes.
//
// VORLANE_RESTORE_BENCH_BLOCKS sets the number of load blocks (2000 unless
// set; the run-once test uses a few).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "bench/regtest_bench_chain.hpp"
#include "wallet/src/rpc/client.hpp"
#include "wallet/src/rpc/methods.hpp"
#include "wallet/src/sapling/sync_step.hpp"
#include "wallet/src/wallet/sync.hpp"

namespace {

constexpr std::uint32_t OUTPUTS_PER_BLOCK = 3;
constexpr std::uint32_t WALLET_NOTES = 10;
constexpr std::uint64_t NOTE_VALUE = 10000;
constexpr std::chrono::seconds WORKER_BUDGET{3};

std::uint32_t load_blocks()
{
    if (const char* text = std::getenv("VORLANE_RESTORE_BENCH_BLOCKS"); text && *text)
        return static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10));
    return 2000;
}

// The node, its chain and the wallet's keys, made once for every benchmark.
struct Chain {
    bench_chain::RegtestChain made{{"vw-restore-bench", WALLET_NOTES, NOTE_VALUE, load_blocks(), OUTPUTS_PER_BLOCK}};
    const wallet::RpcConfig& config = made.config;
    std::optional<protocol::sapling::DiversifiableFullViewingKey> key;
    std::uint32_t tip = 0;
    std::string failure = made.failure;

    Chain()
    {
        if (!made.wallet) return;
        auto plan = wallet::prepare_sync(*made.wallet);
        if (!plan) {
            failure = plan.error().display();
            return;
        }
        key = plan->keys;
        tip = WALLET_NOTES + load_blocks();
    }
};

Chain& chain_once()
{
    static Chain chain;
    return chain;
}

struct Restored {
    std::uint64_t calls = 0;
    std::uint64_t passes = 0;
    std::optional<std::string> failure;
};

// One restore from block 1, pass by pass until caught up.
Restored restore(const Chain& chain, wallet::BatchTreeCheck check)
{
    Restored out;
    wallet::SaplingState state = wallet::SaplingState::create(1);
    wallet::ScanProgress progress;
    std::optional<wallet::ForkClaim> fork;  // as the wallet keeps it from pass to pass
    while (true) {
        auto client = wallet::RpcClient::create(chain.config);
        if (!client) return {0, 0, client.error().display()};
        auto tip = wallet::get_tip_height(*client);
        if (!tip) return {0, 0, tip.error().display()};
        auto step = wallet::sync_sapling_step(state, chain::Network::Regtest, *chain.key, *client, *tip, progress,
                                              WORKER_BUDGET, {}, nullptr, {}, fork, check);
        out.calls += client->request("getblockcount", "[]").id - 1;  // the ids this pass took
        ++out.passes;
        if (!step) return {0, 0, step.error().display()};
        fork = step->fork;
        if (step->caught_up) break;
    }
    if (!state.tip || state.tip->height != chain.tip || state.tip->notes.size() != WALLET_NOTES)
        out.failure = "the restore did not reach the tip with every note";
    return out;
}

void BM_Restore(benchmark::State& state)
{
    const Chain& chain = chain_once();
    if (!chain.key) {
        state.SkipWithError(("no chain: " + chain.failure).c_str());
        return;
    }
    const auto check = state.range(0) ? wallet::BatchTreeCheck::On : wallet::BatchTreeCheck::Off;
    Restored last;
    for (auto _ : state) {
        last = restore(chain, check);
        if (last.failure) {
            state.SkipWithError(last.failure->c_str());
            break;
        }
    }
    state.counters["rpc_calls"] = static_cast<double>(last.calls);
    state.counters["passes"] = static_cast<double>(last.passes);
    state.counters["blocks"] = static_cast<double>(chain.tip);
}
BENCHMARK(BM_Restore)->Arg(1)->Arg(0)->ArgName("check")->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
