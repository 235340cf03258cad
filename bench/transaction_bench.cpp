// Time to read each real block and compute the ids of its transactions: the
// budget block scanning starts from. "per_tx" is the time per transaction.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "protocol/src/transaction/block.hpp"
#include "tests/support/testdata.hpp"

namespace {

struct NamedBlock {
    std::string name;
    std::vector<std::uint8_t> bytes;
    // Taken from the manifest's transaction list, not from a parse, so the counters are known
    // before a block is read.
    std::size_t txs = 0;
};

std::vector<NamedBlock> load_blocks()
{
    const auto manifest = nlohmann::json::parse(testsupport::read_testdata("chain/blocks_manifest.json"));
    std::vector<NamedBlock> out;
    for (const auto& b : manifest.at("blocks")) {
        std::string text = testsupport::read_testdata("chain/blocks/" + b.at("file").get<std::string>());
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        const auto raw = testsupport::from_hex(text);
        std::string name = b.at("file").get<std::string>();
        // A name without ".txt" stays whole, because find then gives npos: "a.txt" becomes "a" and
        // "a" stays "a".
        name = name.substr(0, name.find(".txt"));
        out.push_back({name, {raw.begin(), raw.end()}, b.at("transactions").size()});
    }
    return out;
}

void read_block_with_txids(benchmark::State& state, const NamedBlock& block)
{
    for (auto _ : state) {
        auto parsed = protocol::tx::read_block(block.bytes, chain::ConsensusBranch::Nu6);
        if (!parsed) {
            state.SkipWithError(parsed.error().message.c_str());
            break;
        }
        // Reading the last txid keeps the parse from being optimised away; back() needs at least
        // one transaction in the block.
        benchmark::DoNotOptimize(parsed->transactions.back().txid);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * block.bytes.size()));
    state.counters["txs"] = static_cast<double>(block.txs);
    // Transactions times iterations over the measured time, then inverted: 100 transactions read
    // 10 times in 2 s are 500 per second, shown as 0.002 s each.
    state.counters["per_tx"] = benchmark::Counter(static_cast<double>(block.txs),
                                                  benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Registers one benchmark per manifest entry during static initialisation; the int exists only to
// run the lambda.
const int registered = [] {
    // Static because the registered lambdas hold references to its elements and run after this
    // initialiser has returned.
    static const auto blocks = load_blocks();
    for (const auto& b : blocks)
        benchmark::RegisterBenchmark(("read_block/" + b.name).c_str(),
                                     [&b](benchmark::State& s) { read_block_with_txids(s, b); })
            ->Unit(benchmark::kMicrosecond);
    return 0;
}();

}  // namespace
