// Write and read of a large WalletData: 10,000 transactions, 1,000 notes
// with witnesses, the tip and 20 older checkpoints (21 in all), each holding
// its own copy of the notes. Every save writes the whole record.

#include <benchmark/benchmark.h>

#include <random>

#include "chain_protocol/src/value/txid.hpp"
#include "wallet/src/records/wallet_data.hpp"

namespace {

// Shared by all the builders below, so adding or moving a draw changes the data that follows it.
// The lengths do not depend on the draws.
std::mt19937_64 rng(7);

// Two characters per byte: hex(32) is 64 characters long.
std::string hex(std::size_t bytes)
{
    std::vector<std::uint8_t> b(bytes);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    return chain::to_hex(b);
}

wallet::TxInfo tx(const std::string& id)
{
    wallet::TxInfo t;
    t.txid = id;
    t.height = 2000000;
    t.time = 1700000000;
    t.inputs = {{hex(32), 0}, {hex(32), 1}};
    // One output with an address and one without, so that both forms of the optional field are
    // written and read.
    t.outputs = {{100000, "tmXyZ1234567890abcdefghijklmnopqrs"}, {25000, std::nullopt}};
    return t;
}

const wallet::WalletData& large_wallet()
{
    // Built on the first call and shared by both benchmarks, which fetch it before their timed
    // loops.
    static const wallet::WalletData data = [] {
        wallet::WalletData d;
        d.seed_phrase = platform::SecretString(std::string_view("abandon abandon abandon abandon abandon abandon"));
        d.rpc.url = "http://127.0.0.1:18732";
        d.next_external = 50;
        std::vector<wallet::NoteRec> notes;
        for (int i = 0; i < 1000; ++i) {
            // A witness of a tree of depth 32: the tree form with its parents
            // (about 1 KB) and a few filled nodes.
            std::string witness = "01" + hex(32) + "01" + hex(32) + "1f";
            // The "1f" above is 31, the number of parents, and must match this loop. Each parent
            // is a presence byte and 32 bytes.
            for (int p = 0; p < 31; ++p) witness += "01" + hex(32);
            // "03" counts the three 32-byte nodes in the 96 bytes. The whole witness is 67 + 1,023
            // + 98 = 1,188 bytes, or 2,376 characters.
            witness += "03" + hex(96) + "00";
            notes.push_back(wallet::NoteRec{hex(32), 0, 2000000u + i, 50000, false, hex(43), "02" + hex(32), hex(32),
                                            hex(512), witness, std::nullopt, std::nullopt});
        }
        wallet::SaplingState s;
        s.birthday = 1900000;
        s.next_diversifier = 5;
        // The "00" stands where the witness has its second leaf, so this tree is 32 bytes shorter
        // at its start; "1f" again has to match the 31 parents.
        std::string tree = "01" + hex(32) + "00" + "1f";
        for (int p = 0; p < 31; ++p) tree += "01" + hex(32);
        // Heights rise by 100 from 2,000,000, so the history is oldest first and the last point,
        // 2,002,000, becomes the tip. Each point copies the notes, 21,000 records in all.
        for (int c = 0; c < 21; ++c) {
            wallet::ScanPoint point{2000000u + c * 100, hex(32), tree, notes};
            if (c < 20) s.history.push_back(std::move(point));
            else s.tip = std::move(point);
        }
        for (int i = 0; i < 5000; ++i) {
            // Held in a variable so that the map key and the record's own txid are the same.
            auto id = hex(32);
            s.txs[id] = tx(id);
        }
        d.sapling = std::move(s);
        for (int i = 0; i < 5000; ++i) {
            auto id = hex(32);
            d.transparent.txs[id] = tx(id);
        }
        return d;
    }();
    return data;
}

void BM_WriteWalletData(benchmark::State& state)
{
    const auto& d = large_wallet();
    // Lives outside the loop to report the last write's size; a failed write leaves 0.
    std::size_t size = 0;
    for (auto _ : state) {
        auto text = wallet::write_wallet_data(d);
        size = text ? text->size() : 0;
        benchmark::DoNotOptimize(text);
    }
    state.counters["bytes"] = static_cast<double>(size);
}

void BM_ReadWalletData(benchmark::State& state)
{
    // Written once before the loop, so that only reading is timed.
    auto text = wallet::write_wallet_data(large_wallet());
    for (auto _ : state) {
        auto d = wallet::read_wallet_data(text->bytes());
        if (!d) state.SkipWithError(d.error().c_str());
        benchmark::DoNotOptimize(d);
    }
    state.counters["bytes"] = static_cast<double>(text->size());
}

}  // namespace

BENCHMARK(BM_WriteWalletData)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadWalletData)->Unit(benchmark::kMillisecond);
