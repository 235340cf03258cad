// Sapling sync costs: trial decryption of outputs that are not ours (per
// core), a tree append that also updates live witnesses, and a tree root.

#include <benchmark/benchmark.h>

#include <vector>

#include "protocol/src/jubjub/pedersen.hpp"
#include "protocol/src/sapling/commitment_tree.hpp"
#include "protocol/src/sapling/merkle_hash.hpp"
#include "protocol/src/sapling/note_encryption.hpp"
#include "protocol/src/sapling/zip32.hpp"

using namespace protocol;
using namespace protocol::sapling;

namespace {

DiversifiableFullViewingKey account(std::uint8_t n)
{
    std::vector<std::uint8_t> seed(32, n);
    return ExtendedSpendingKey::master(seed).derive_child(n | HARDENED).to_diversifiable_full_viewing_key();
}

struct SealedOutput {
    Bytes32 cv, cmu;
    EncryptedOutput sealed;
    OutputView view() const { return {cv, cmu, sealed.epk, sealed.enc_ciphertext, sealed.out_ciphertext}; }
};

std::vector<SealedOutput> outputs_to(const DiversifiableFullViewingKey& to, std::size_t count)
{
    std::vector<SealedOutput> out;
    const PaymentAddress address = to.default_address().second;
    for (std::size_t i = 0; i < count; ++i) {
        Rseed rseed;
        rseed.bytes[0] = static_cast<std::uint8_t>(i);
        rseed.bytes[1] = static_cast<std::uint8_t>(i >> 8);
        const auto note = *Note::from_parts(address, 1000 + i, rseed);
        const Bytes32 cv = curve::encode(value_commitment(static_cast<std::int64_t>(1000 + i), random_scalar()));
        out.push_back({cv, note.cmu(), *encrypt_note(note, Memo{0xF6}, cv, std::nullopt)});
    }
    return out;
}

MerkleNode leaf(std::uint64_t i)
{
    MerkleNode n{};
    for (int k = 0; k < 8; ++k) n[k] = static_cast<std::uint8_t>(i >> (8 * k));
    return n;
}

void BM_TrialDecryptionNotOurs(benchmark::State& state)
{
    const auto outputs = outputs_to(account(2), 64);
    const PreparedIncomingViewingKey ivk(account(1).ivk());
    std::size_t i = 0;
    for (auto _ : state) {
        auto found = try_note_decryption(ivk, outputs[i++ % outputs.size()].view());
        benchmark::DoNotOptimize(found);
        if (found) state.SkipWithError("decrypted an output of another key");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TrialDecryptionNotOurs);

// The same over a block's outputs at once (the work shared between them).
void BM_TrialDecryptionNotOursBatch(benchmark::State& state)
{
    const auto outputs = outputs_to(account(2), static_cast<std::size_t>(state.range(0)));
    std::vector<OutputView> views;
    for (const auto& o : outputs) views.push_back(o.view());
    const PreparedIncomingViewingKey ivk(account(1).ivk());
    for (auto _ : state) {
        auto found = try_note_decryption(ivk, views);
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TrialDecryptionNotOursBatch)->Arg(16)->Arg(64);

// Trial decryption per output as a scan does it: a wallet's external and
// internal keys over a transaction's outputs (the argument), not ours.
void BM_TrialDecryptionPerOutputTwoKeys(benchmark::State& state)
{
    const auto outputs = outputs_to(account(2), static_cast<std::size_t>(state.range(0)));
    std::vector<OutputView> views;
    for (const auto& o : outputs) views.push_back(o.view());
    const auto mine = account(1);
    const PreparedIncomingViewingKey external(mine.ivk()), internal(mine.derive_internal().ivk());
    const PreparedIncomingViewingKey* keys[] = {&external, &internal};
    for (auto _ : state) {
        auto found = try_note_decryption(keys, views);
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TrialDecryptionPerOutputTwoKeys)->Arg(2)->Arg(16);

void BM_TrialDecryptionOurs(benchmark::State& state)
{
    const auto mine = account(1);
    const auto outputs = outputs_to(mine, 16);
    const PreparedIncomingViewingKey ivk(mine.ivk());
    std::size_t i = 0;
    for (auto _ : state) {
        auto found = try_note_decryption(ivk, outputs[i++ % outputs.size()].view());
        if (!found) state.SkipWithError("missed an own output");
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TrialDecryptionOurs);

// One output of a block: the tree and the given number of live witnesses take the commitment.
void BM_TreeAppendWithWitnesses(benchmark::State& state)
{
    const std::size_t witnesses_n = static_cast<std::size_t>(state.range(0));
    CommitmentTree tree(sapling_hashing());
    std::uint64_t next = 0;
    for (; next < 1000; ++next) (void)tree.append(leaf(next));
    std::vector<IncrementalWitness> witnesses;
    for (std::size_t w = 0; w < witnesses_n; ++w) {
        const MerkleNode cm = leaf(next++);
        (void)tree.append(cm);
        for (auto& older : witnesses) (void)older.append(cm);
        witnesses.push_back(*IncrementalWitness::for_newest_leaf(tree));
    }
    for (auto _ : state) {
        const MerkleNode cm = leaf(next++);
        if (!tree.append(cm)) state.SkipWithError("tree full");
        for (auto& w : witnesses) (void)w.append(cm);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TreeAppendWithWitnesses)->Arg(0)->Arg(1)->Arg(10);

// Node hashes as a scan makes them ahead of its appends: the pairs of a
// level (the argument) hashed together, sharing one inversion. Per node.
void BM_TreeNodeHashBatch(benchmark::State& state)
{
    std::vector<jubjub::MerkleHashInput> inputs(static_cast<std::size_t>(state.range(0)));
    std::uint64_t next = 0;
    for (auto& in : inputs) {
        in.left = MerkleHashing(1, merkle_crh, leaf(next++)).empty_root(1);
        in.right = MerkleHashing(1, merkle_crh, leaf(next++)).empty_root(1);
    }
    std::vector<MerkleNode> out(inputs.size());
    for (auto _ : state) {
        jubjub::merkle_hash_batch_var(inputs, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TreeNodeHashBatch)->Arg(32);

// The root after a new leaf (as at a checkpoint): the frontier's nodes
// combined with empty subtrees up to depth 32.
void BM_TreeRoot(benchmark::State& state)
{
    CommitmentTree tree(sapling_hashing());
    std::uint64_t next = 0;
    for (; next < 1234; ++next) (void)tree.append(leaf(next));
    for (auto _ : state) {
        state.PauseTiming();
        (void)tree.append(leaf(next++));
        state.ResumeTiming();
        benchmark::DoNotOptimize(tree.root());
    }
}
BENCHMARK(BM_TreeRoot);

}  // namespace
