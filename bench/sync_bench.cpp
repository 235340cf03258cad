// Scanning a block of many Sapling outputs that are not the wallet's: every
// output costs a tree append, an append per live witness and two trial
// decryptions. "per_output" is the time per output.

#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "protocol/src/sapling/note.hpp"
#include "protocol/src/sapling/note_encryption.hpp"
#include "wallet/src/keys/sapling.hpp"
#include "wallet/src/sapling/block_scan.hpp"

namespace {

namespace ps = protocol::sapling;
namespace ptx = protocol::tx;

// The 64-byte seed repeats one value, so fills 9 and 1 give the stranger who is paid and the
// wallet that scans.
ps::DiversifiableFullViewingKey account_key(std::uint8_t fill)
{
    std::array<std::uint8_t, 64> seed{};
    seed.fill(fill);
    return wallet::sapling_account_key(chain::Network::Testnet, seed).viewing_key;
}

// One transaction per two outputs, all paying a stranger.
wallet::ParsedBlock foreign_block(std::size_t outputs)
{
    const ps::PaymentAddress to = account_key(9).default_address().second;
    wallet::ParsedBlock block;
    block.hash = "b";
    block.prev_hash = "a";
    // The inner bound lets an odd count end in a transaction with one output: five outputs give
    // transactions of two, two and one.
    for (std::size_t i = 0; i < outputs; i += 2) {
        ptx::ReadTx read;
        // The id carries the low 16 bits of i, so ids differ for up to 65,536 outputs; i = 998
        // gives the bytes 0xE6 and 0x03.
        read.txid[0] = static_cast<std::uint8_t>(i);
        read.txid[1] = static_cast<std::uint8_t>(i >> 8);
        ptx::SaplingBundle bundle;
        for (std::size_t k = 0; k < 2 && i + k < outputs; ++k) {
            ps::Rseed rseed(ps::LEAD_BYTE_RSEED, {});
            // The index goes into both the seed and the value, so no two notes are alike: output
            // 300 has seed bytes 44 and 1 and a value of 1300.
            rseed.bytes[0] = static_cast<std::uint8_t>(i + k);
            rseed.bytes[1] = static_cast<std::uint8_t>((i + k) >> 8);
            const auto note = ps::Note::from_parts(to, 1000 + i + k, rseed);
            ptx::SaplingOutput out;
            out.cmu = note->cmu();
            // out.cv keeps its initial value, and the encryption is given that same value. The
            // bundle gets no proofs, as only scanning is measured.
            const auto enc = *ps::encrypt_note(*note, ps::Memo{}, out.cv, std::nullopt);
            out.ephemeral_key = enc.epk;
            out.enc_ciphertext = enc.enc_ciphertext;
            out.out_ciphertext = enc.out_ciphertext;
            bundle.outputs.push_back(out);
        }
        read.tx.sapling = std::move(bundle);
        block.txs.push_back(std::move(read));
    }
    return block;
}

void BM_ScanForeignOutputs(benchmark::State& state)
{
    const auto outputs = static_cast<std::size_t>(state.range(0));
    const auto witnesses = static_cast<std::size_t>(state.range(1));
    // Encrypting 1000 outputs is slow, so the block is built once and each run cuts down a copy.
    // The argument must be even and at most 1000: a larger one would pad the copy with empty
    // transactions.
    static const wallet::ParsedBlock block = foreign_block(1000);
    wallet::ParsedBlock sized = block;
    sized.txs.resize(outputs / 2);
    const wallet::ScanKeys keys = wallet::ScanKeys::prepare(account_key(1));

    // The wallet's notes near the tree's end, each witness holding every
    // leaf appended after its own, as the scan keeps them.
    wallet::ScanWork start;
    // The order matters: the tree takes the leaf, the older witnesses take it, and only then is
    // the new witness made from the tree, which already holds it. Added earlier, the new witness
    // would take its own leaf twice. With ten witnesses, the first has nine later leaves and the
    // last none.
    for (std::size_t i = 0; i < witnesses; ++i) {
        ps::MerkleNode leaf{};
        leaf[0] = static_cast<std::uint8_t>(i + 1);
        (void)start.tree.append(leaf);
        for (auto& witness : start.witnesses) (void)witness->append(leaf);
        // Notes and witnesses are parallel lists, so each witness needs a note at the same index.
        start.notes.emplace_back();
        start.witnesses.push_back(ps::IncrementalWitness::for_newest_leaf(start.tree));
    }
    // Every witness must give the tree's own root. An error set here, before the loop, keeps the
    // loop from running at all.
    for (const auto& witness : start.witnesses)
        if (witness->root() != start.tree.root()) state.SkipWithError("a witness is out of step with the tree");
    for (auto _ : state) {
        state.PauseTiming();
        // The scan changes its work, so each iteration gets a fresh copy, made with the clock
        // stopped. Otherwise the tree would grow by a block's outputs each time.
        wallet::ScanWork work = start;
        std::uint64_t found = 0;
        state.ResumeTiming();
        auto result = wallet::scan_block(work, sized, 1, chain::Network::Testnet, keys, found);
        benchmark::DoNotOptimize(result);
        if (!result || found != 0) state.SkipWithError("scan failed or found a note");
    }
    // The rate is outputs times iterations over the time, and inverting it gives seconds per
    // output: 1000 outputs in 50 ms come to 50 microseconds each.
    state.counters["per_output"] =
        benchmark::Counter(static_cast<double>(outputs), benchmark::Counter::kIsIterationInvariantRate |
                                                             benchmark::Counter::kInvert);
}
// The arguments are outputs and live witnesses. The gap between the two results is the cost of ten
// witnesses, or 10,000 witness appends per block.
BENCHMARK(BM_ScanForeignOutputs)->Args({1000, 0})->Args({1000, 10})->Unit(benchmark::kMillisecond);

}  // namespace
