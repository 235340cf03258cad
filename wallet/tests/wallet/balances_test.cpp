// Balances: the figures by kind, the outputs that pending sends hold, the
// maturity of coinbase outputs and the spendable Sapling notes.

#include "wallet/src/wallet/balances.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace wallet;

namespace {

// Confirmations count the block itself, HEIGHT - height + 1, so an output at HEIGHT - 99 has 100
// of them and one at HEIGHT - 98 has 99, the two sides of the maturity limit.
constexpr std::uint32_t HEIGHT = 1000;
const std::string TX_A(64, 'a');
const std::string TX_B(64, 'b');

StoredUtxo utxo(const std::string& txid, std::uint32_t index, std::uint64_t sats, std::uint32_t height, bool coinbase)
{
    return StoredUtxo{NodeUtxo{"tmOwn", txid, index, "76a9", sats, height}, coinbase};
}

// The defaults give an unspent note with no nullifier. The height is left alone, so a case that
// depends on it sets it afterwards.
NoteRec note(std::uint64_t value, std::optional<std::string> spent_in = std::nullopt, std::string nullifier = "")
{
    NoteRec n;
    n.txid = TX_B;
    n.value = value;
    n.spent_in = std::move(spent_in);
    n.nullifier = std::move(nullifier);
    return n;
}

struct Case {
    const char* name;
    std::vector<StoredUtxo> utxos;
    std::vector<PendingTx> pending;
    std::optional<std::vector<NoteRec>> tip_notes;  // none: no Sapling tip
    bool allow_unshielded_coinbase;
    // By position: plain outputs, immature coinbase, mature coinbase that may not be spent
    // unshielded, pending change, spendable notes, pending shielded change, the total of these
    // six, and the height.
    Balances expected;
};

TEST(Balances, FiguresByKind)
{
    // Holds the 80000 output TX_A:1 and the note with nullifier nf-held. TX_B:1 has the same index
    // but another txid, so it still counts: 500 + 30 = 530, and with 4000 and 700 of change the
    // total is 5230.
    PendingTx spends_a1;
    spends_a1.txid = std::string(64, 'c');
    spends_a1.inputs = {TX_A + ":1"};
    spends_a1.change = 4000;
    spends_a1.shielded_change = 700;
    spends_a1.nullifiers = {"nf-held"};

    const std::vector<Case> cases = {
        {"empty wallet", {}, {}, std::nullopt, false, {0, 0, 0, 0, 0, 0, 0, HEIGHT}},
        {"plain outputs", {utxo(TX_A, 0, 500, 10, false), utxo(TX_A, 1, 250, 999, false)}, {}, {}, false,
         {750, 0, 0, 0, 0, 0, 750, HEIGHT}},
        {"coinbase at the height: 1 confirmation", {utxo(TX_A, 0, 9, HEIGHT, true)}, {}, {}, false,
         {0, 9, 0, 0, 0, 0, 9, HEIGHT}},
        {"coinbase with 99 confirmations", {utxo(TX_A, 0, 9, HEIGHT - 98, true)}, {}, {}, false,
         {0, 9, 0, 0, 0, 0, 9, HEIGHT}},
        {"coinbase with 100 confirmations", {utxo(TX_A, 0, 9, HEIGHT - 99, true)}, {}, {}, false,
         {0, 0, 9, 0, 0, 0, 9, HEIGHT}},
        {"mature coinbase with unshielded coinbase allowed", {utxo(TX_A, 0, 9, HEIGHT - 99, true)}, {}, {}, true,
         {9, 0, 0, 0, 0, 0, 9, HEIGHT}},
        {"immature coinbase with unshielded coinbase allowed", {utxo(TX_A, 0, 9, HEIGHT - 98, true)}, {}, {}, true,
         {0, 9, 0, 0, 0, 0, 9, HEIGHT}},
        {"coinbase above the height: 0 confirmations", {utxo(TX_A, 0, 9, HEIGHT + 5, true)}, {}, {}, true,
         {0, 9, 0, 0, 0, 0, 9, HEIGHT}},
        {"output held by a pending send; its change pending",
         {utxo(TX_A, 0, 500, 10, false), utxo(TX_A, 1, 80000, 10, false), utxo(TX_B, 1, 30, 10, false)},
         {spends_a1},
         {},
         false,
         {530, 0, 0, 4000, 0, 700, 5230, HEIGHT}},
        {"spendable notes only",
         {},
         {spends_a1},
         std::vector<NoteRec>{note(7000), note(300, TX_A), note(20000, std::nullopt, "nf-held"), note(5)},
         false,
         {0, 0, 0, 4000, 7005, 700, 11705, HEIGHT}},
        {"a note above the scan tip is not spendable yet",
         {},
         {},
         [] {
             // Both sides of the limit: the note at HEIGHT counts, the one a block higher does
             // not, which leaves 7000 of 7300.
             std::vector<NoteRec> notes{note(7000), note(300)};
             notes[0].height = HEIGHT;
             notes[1].height = HEIGHT + 1;
             return notes;
         }(),
         false,
         {0, 0, 0, 0, 7000, 0, 7000, HEIGHT}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WalletData data;
        data.transparent.height = HEIGHT;
        data.transparent.utxos = c.utxos;
        data.pending = c.pending;
        data.sapling = SaplingState::create(1);
        // The Sapling state exists in each case, but without a tip there are no notes to count.
        // The scan tip is put at the transparent height, so the two parts agree.
        if (c.tip_notes) data.sapling->tip = ScanPoint{HEIGHT, "", "", *c.tip_notes};
        EXPECT_EQ(compute_balances(data, c.allow_unshielded_coinbase), c.expected);
    }
}

TEST(Balances, NoSaplingStateCountsNoNotes)
{
    WalletData data;
    data.transparent.height = 7;
    // No Sapling state at all, as opposed to a state without a tip: the figures must still come
    // out, with the transparent height passed through.
    data.sapling.reset();
    EXPECT_EQ(compute_balances(data, false), (Balances{0, 0, 0, 0, 0, 0, 0, 7}));
}

TEST(Balances, SumsSaturateInsteadOfWrapping)
{
    WalletData data;
    // UINT64_MAX - 1 plus 5 would wrap round to 3, showing a huge balance as almost nothing.
    data.transparent.utxos = {utxo(TX_A, 0, UINT64_MAX - 1, 1, false), utxo(TX_A, 1, 5, 1, false)};
    const Balances b = compute_balances(data, false);
    EXPECT_EQ(b.spendable, UINT64_MAX);
    EXPECT_EQ(b.total, UINT64_MAX);
}

}  // namespace
