// The regtest node: serving one getblock batch of 20 blocks of 100 foreign
// Sapling outputs each to the wallet's client, and validating a transaction
// with two Sapling spends and two outputs (proofs, signatures, anchor,
// nullifiers, fee) as sendrawtransaction does.

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "protocol/src/sapling/zip32.hpp"
#include "tools/regtest_node/src/validation.hpp"
#include "tools/regtest_node/testing/sapling_spends.hpp"
#include "wallet/src/rpc/client.hpp"
#include "wallet/src/sapling/block_fetch.hpp"

namespace {

using namespace regtest;

// A node that fails to start ends the program, so callers can use the returned pointer without
// checking it.
std::unique_ptr<testing::TestNode> must_start()
{
    auto node = testing::start_node();
    if (!node) std::abort();
    return std::move(*node);
}

// The seed is 32 copies of the tag, so a tag gives the same key in every run and two tags give
// unrelated keys.
protocol::sapling::ExtendedSpendingKey account(std::uint8_t tag)
{
    std::array<std::uint8_t, 32> seed{};
    seed.fill(tag);
    return protocol::sapling::ExtendedSpendingKey::master(seed);
}

void BM_GetblockBatchOf20BlocksOf100Outputs(benchmark::State& state)
{
    // Google Benchmark may call this function several times while it settles the iteration count;
    // the static keeps one node and mines its 20 blocks once.
    static const auto node = [] {
        auto n = must_start();
        if (!n->call("regtest_mineforeign", {20, 100})) std::abort();
        return n;
    }();
    auto client = wallet::RpcClient::create(wallet::RpcConfig{node->url(), std::nullopt, 30, wallet::RpcMode::Custom});
    std::vector<wallet::RpcCall> calls;
    for (std::uint32_t h = 1; h <= 20; ++h) calls.push_back(wallet::getblock_call(h));
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto blocks = client->call_batch(calls);
        if (!blocks || blocks->size() != 20 || !(*blocks)[19]) state.SkipWithError("batch failed");
        // The raw reply is a JSON string of hex: two characters are its quotes, and two digits
        // make a byte, so 202 characters mean a block of 100 bytes.
        bytes = ((*blocks)[19]->raw().size() - 2) / 2;
        benchmark::DoNotOptimize(blocks);
    }
    state.counters["block_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_GetblockBatchOf20BlocksOf100Outputs)->Unit(benchmark::kMillisecond);

void BM_ValidateTwoSpendsTwoOutputs(benchmark::State& state)
{
    // The node stays next to the transaction because the anchor and nullifiers are checked against
    // that node's own chain.
    struct Fixture {
        std::unique_ptr<testing::TestNode> node;
        protocol::tx::SignedTransaction tx;
    };
    static const Fixture f = [] {
        Fixture s{must_start(), {}};
        const auto payee = account(2).to_diversifiable_full_viewing_key().default_address().second;
        // Neither note covers 250,000,000 alone; together they hold 300,000,000, which leaves
        // 50,000,000 for the fee and change.
        auto built = testing::pay_and_spend(*s.node, account(1), {100'000'000, 200'000'000}, payee, 250'000'000);
        if (!built) std::abort();
        s.tx = std::move(*built);
        return s;
    }();
    auto& node_state = f.node->node().state();
    for (auto _ : state) {
        // Validation sees the chain and the pool as const, so the transaction does not enter the
        // pool and every iteration can validate it again.
        auto accepted = node_state.read([&](const Chain& chain, const Mempool& pool) {
            return validate_transaction(chain, pool, node_state.verifier(), f.tx.bytes);
        });
        if (!accepted) state.SkipWithError(accepted.error().message.c_str());
        benchmark::DoNotOptimize(accepted);
    }
}
BENCHMARK(BM_ValidateTwoSpendsTwoOutputs)->Unit(benchmark::kMillisecond);

}  // namespace
