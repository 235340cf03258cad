// History: rows with the change of the wallet's funds, the fee where it can
// be told, the outside recipients, received memos, pending sends, the order
// and the limit.

#include "wallet/src/wallet/history.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "chain_protocol/src/value/txid.hpp"

using namespace wallet;

namespace {

// OWN and OWN_CHANGE form the wallet's own address set in sources(). OUT_A and OUT_B are in no
// set, which is what makes them outside recipients.
const std::string OWN = "tmOwnExternal";
const std::string OWN_CHANGE = "tmOwnChange";
const std::string OUT_A = "tmOutsideA";
const std::string OUT_B = "tmOutsideB";
const std::string Z_CHANGE = "zsInternalChange";

std::string id(char c) { return std::string(64, c); }

// Passing nullopt stands for having no node tip, so confirmations must be counted from the
// wallet's own heights.
HistorySources sources(std::optional<std::uint32_t> node_tip = 1000)
{
    return HistorySources{{OWN, OWN_CHANGE}, node_tip, Z_CHANGE};
}

// Inputs are pairs of txid and output index and carry no value, so what an input was worth has to
// be found in the transaction it spends. Outputs are pairs of value and optional address. A mined
// transaction gets a time derived from its height, 1'700'000'950 for block 950, and an unmined one
// gets none.
TxInfo tx(const std::string& txid, std::optional<std::uint32_t> height,
          std::vector<std::pair<std::string, std::uint32_t>> inputs,
          std::vector<std::pair<std::uint64_t, std::optional<std::string>>> outputs)
{
    TxInfo t;
    t.txid = txid;
    t.height = height;
    t.time = height ? std::optional<std::int64_t>(1'700'000'000 + *height) : std::nullopt;
    t.inputs = std::move(inputs);
    t.outputs = std::move(outputs);
    return t;
}

NoteRec note(const std::string& txid, std::uint64_t value, bool internal = false, std::string memo = "",
             std::optional<std::string> spent_in = std::nullopt)
{
    NoteRec n;
    n.txid = txid;
    n.value = value;
    n.internal = internal;
    n.memo = std::move(memo);
    n.spent_in = std::move(spent_in);
    return n;
}

std::string memo_hex(std::string_view text)
{
    return chain::to_hex(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// The heights differ on purpose: 990 for the transparent part, 995 for the Sapling tip and 1000
// for the default node tip, so a confirmation count shows which of them it was taken from.
WalletData base_data()
{
    WalletData data;
    data.transparent.height = 990;
    data.sapling = SaplingState::create(1);
    data.sapling->tip = ScanPoint{995, "", "", {}};
    return data;
}

void add(TxMap& map, TxInfo t)
{
    // The key is a copy made before t is moved from, so it does not depend on what the move leaves
    // behind.
    const std::string key = t.txid;
    map.emplace(key, std::move(t));
}

// The result refers into rows, so a list returned straight from list_history can be used only
// within the same full expression; keep the list in a variable to hold on to a row.
const HistoryEntry& row_of(const std::vector<HistoryEntry>& rows, const std::string& txid)
{
    const auto it = std::find_if(rows.begin(), rows.end(), [&](const HistoryEntry& r) { return r.txid == txid; });
    EXPECT_NE(it, rows.end()) << txid;
    return *it;
}

struct RowCheck {
    const char* name;
    std::string txid;
    std::int64_t net;
    std::optional<std::int64_t> fee;
    std::vector<std::string> sent_to;
    bool shielded;
    bool coinbase;
};

// One wallet with the kinds of transactions it meets: a receive from
// outside, a transparent send with change, a shielded send with Sapling
// change, a shielded receive with memos, a coinbase reward, and pending sends.
TEST(History, RowsOfEachKind)
{
    WalletData data = base_data();
    const std::string receive = id('1'), send = id('2'), zsend = id('3'), zreceive = id('4'), reward = id('5');

    // The funding input is unknown to the wallet, so no fee can be told, and only the 100000 paid
    // to OWN counts towards the net, not the 5000 beside it.
    add(data.transparent.txs, tx(receive, 900, {{id('f'), 0}}, {{100000, OWN}, {5000, OUT_B}}));
    // Spends the 100000 received above: 30000 comes back as change, so the net is -70000, and
    // 100000 - 60000 - 30000 leaves a fee of 10000.
    add(data.transparent.txs, tx(send, 950, {{receive, 0}}, {{60000, OUT_A}, {30000, OWN_CHANGE}}));
    TxInfo cb = tx(reward, 800, {}, {{625000, OWN}});
    cb.coinbase = true;
    add(data.transparent.txs, cb);

    // With no transparent outputs, the whole value balance of 10000 is the fee. The net comes from
    // the notes instead: 100000 spent and 80000 back as change gives -20000, the 10000 sent plus
    // the fee.
    TxInfo z = tx(zsend, 960, {}, {});
    z.sapling_spends = 1;
    z.sapling_value_balance = 10000;
    z.sent_to = {{"zsRecipient", 10000}};
    add(data.sapling->txs, z);
    add(data.sapling->txs, tx(zreceive, 940, {}, {}));

    // The four notes of zreceive add up to 100024, including the one already spent, since a row
    // shows what its own transaction did. Only "first" and "second" become memos; "f6" and the
    // text that is not hex are left out without an error, and their values still count.
    data.sapling->tip->notes = {
        note(zreceive, 100000, false, memo_hex("first"), zsend),
        note(zreceive, 7, false, "f6"),
        note(zreceive, 8, false, memo_hex("second")),
        note(zreceive, 9, false, "not hex"),
        note(zsend, 80000, true, memo_hex("change memo is never listed")),
    };

    PendingTx mined;  // the transparent send, still pending
    // A pending entry whose txid is already mined adds no row of its own. Its recipient is merged
    // into the mined row: OUT_A is there already and is not repeated, while zsOther below is
    // appended after zsRecipient.
    mined.txid = send;
    mined.to = OUT_A;
    mined.fee = 10000;
    PendingTx zmined;  // the shielded send, still pending, naming one more recipient
    zmined.txid = zsend;
    zmined.to = "zsOther";
    // These three have no mined transaction, so their rows come from the pending entry alone. A
    // payment to an own address or to the internal Sapling address returns to the wallet and costs
    // only its fee, -10000 and -15000. The one to OUT_B costs amount and fee, -30000.
    PendingTx to_self, to_z_change, to_outside;
    to_self.txid = id('6');
    to_self.to = OWN;
    to_self.amount = 50000;
    to_self.fee = 10000;
    // With no block to take a time from, the row shows the creation time.
    to_self.created = 1'800'000'000;
    to_z_change.txid = id('7');
    to_z_change.to = Z_CHANGE;
    to_z_change.amount = 40000;
    to_z_change.fee = 15000;
    to_z_change.nullifiers = {"nf"};
    to_outside.txid = id('8');
    to_outside.to = OUT_B;
    to_outside.amount = 20000;
    to_outside.fee = 10000;
    // Sapling change alone marks this row as shielded, although both its recipient and its amount
    // are transparent.
    to_outside.shielded_change = 3;
    data.pending = {mined, zmined, to_self, to_z_change, to_outside};

    const auto rows = list_history(data, sources(), 500);
    // Five mined transactions and three pending ones; the two pending entries that are already
    // mined must not be counted twice.
    ASSERT_EQ(rows.size(), 8u);

    const std::vector<RowCheck> checks = {
        {"receive from outside", receive, 100000, std::nullopt, {}, false, false},
        {"transparent send with change", send, -70000, 10000, {OUT_A}, false, false},
        {"shielded send with Sapling change", zsend, -20000, 10000, {"zsRecipient", "zsOther"}, true, false},
        {"shielded receive", zreceive, 100024, std::nullopt, {}, true, false},
        {"coinbase", reward, 625000, std::nullopt, {}, false, true},
        {"pending to an own address", id('6'), -10000, 10000, {}, false, false},
        {"pending to the internal Sapling address", id('7'), -15000, 15000, {}, true, false},
        {"pending to outside", id('8'), -30000, 10000, {OUT_B}, true, false},
    };
    for (const RowCheck& c : checks) {
        SCOPED_TRACE(c.name);
        const HistoryEntry& r = row_of(rows, c.txid);
        EXPECT_EQ(r.net, c.net);
        EXPECT_EQ(r.fee, c.fee);
        EXPECT_EQ(r.sent_to, c.sent_to);
        EXPECT_EQ(r.shielded, c.shielded);
        EXPECT_EQ(r.coinbase, c.coinbase);
    }

    // Memos keep the order of the notes.
    EXPECT_EQ(row_of(rows, zreceive).memos, (std::vector<std::string>{"first", "second"}));
    EXPECT_TRUE(row_of(rows, zsend).memos.empty());

    const HistoryEntry& pending = row_of(rows, id('6'));
    EXPECT_EQ(pending.time, 1'800'000'000);
    EXPECT_EQ(pending.height, std::nullopt);
    EXPECT_EQ(pending.confirmations, 0u);

    const HistoryEntry& mined_row = row_of(rows, send);
    EXPECT_EQ(mined_row.height, 950u);
    EXPECT_EQ(mined_row.time, 1'700'000'950);
    EXPECT_EQ(mined_row.confirmations, 51u);  // node tip 1000
}

// The fee is own transparent inputs plus the value balance, less the transparent outputs. Mixed
// case: 1000 + 1500 - 2000 = 500. If one input or spend cannot be matched to the wallet, there is
// no fee at all, not a partial one.
struct FeeCase {
    const char* name;
    std::vector<std::pair<std::string, std::uint32_t>> inputs;
    std::vector<std::pair<std::uint64_t, std::optional<std::string>>> outputs;
    // The number of spends the transaction itself has. It must equal the number of wallet notes
    // found spent in it; 2 against 1 means somebody else's note took part and the fee is unknown.
    std::uint32_t sapling_spends;
    std::int64_t value_balance;
    std::uint32_t notes_spent;  // tip notes of 1000 each spent in the transaction
    std::optional<std::int64_t> fee;
};

TEST(History, FeeOnlyWhenKnownAndNotNegative)
{
    const std::string funding = id('e');
    const std::vector<FeeCase> cases = {
        {"own inputs", {{funding, 0}}, {{900, OUT_A}}, 0, 0, 0, 100},
        {"zero fee is shown", {{funding, 0}}, {{1000, OUT_A}}, 0, 0, 0, 0},
        {"negative fee is hidden", {{funding, 0}}, {{1500, OUT_A}}, 0, 0, 0, std::nullopt},
        {"an input paid to an outside address", {{funding, 0}, {funding, 1}}, {{900, OUT_A}}, 0, 0, 0, std::nullopt},
        {"an input of an unknown transaction", {{funding, 0}, {id('9'), 0}}, {{900, OUT_A}}, 0, 0, 0, std::nullopt},
        {"an input index past the outputs", {{funding, 0}, {funding, 7}}, {{900, OUT_A}}, 0, 0, 0, std::nullopt},
        {"an input without an address", {{funding, 0}, {funding, 2}}, {{900, OUT_A}}, 0, 0, 0, std::nullopt},
        {"no inputs and no spends", {}, {{900, OWN}}, 0, 0, 0, std::nullopt},
        {"shielded spends all known", {}, {{400, OUT_A}}, 2, 1500, 2, 1100},
        {"a shielded spend not of this wallet", {}, {{400, OUT_A}}, 2, 1500, 1, std::nullopt},
        {"mixed own inputs and spends", {{funding, 0}}, {{2000, OUT_A}}, 1, 1500, 1, 500},
    };
    for (const FeeCase& c : cases) {
        SCOPED_TRACE(c.name);
        WalletData data = base_data();
        // One output for each kind of input: index 0 is own and worth 1000, index 1 belongs to an
        // outside address, index 2 has no address, and index 7 in the cases lies past the end.
        add(data.transparent.txs, tx(funding, 10, {{id('d'), 0}}, {{1000, OWN}, {50, OUT_B}, {70, std::nullopt}}));
        TxInfo t = tx(id('0'), 20, c.inputs, c.outputs);
        t.sapling_spends = c.sapling_spends;
        t.sapling_value_balance = c.value_balance;
        add(data.transparent.txs, t);
        // The notes only prove that the spends are the wallet's. Two of them are worth 2000, yet
        // the fee expected is 1500 - 400 = 1100, taken from the value balance.
        for (std::uint32_t i = 0; i < c.notes_spent; ++i)
            data.sapling->tip->notes.push_back(note(id('c'), 1000, false, "", id('0')));
        EXPECT_EQ(row_of(list_history(data, sources(), 500), id('0')).fee, c.fee);
    }
}

TEST(History, RecipientsOnlyWhenTheWalletPaid)
{
    WalletData data = base_data();
    // Paid by someone else: an outside output and a Sapling recipient are not ours to list.
    TxInfo t = tx(id('1'), 20, {{id('9'), 0}}, {{500, OWN}, {300, OUT_A}});
    t.sent_to = {{"zsSomeone", 1}};
    add(data.transparent.txs, t);
    // Paid from own funds: an address paid by two outputs is listed twice;
    // Sapling recipients already listed are not repeated.
    add(data.transparent.txs, tx(id('2'), 10, {}, {{5000, OWN}}));
    TxInfo paid = tx(id('3'), 30, {{id('2'), 0}}, {{1000, OUT_A}, {1000, OUT_A}, {2000, OUT_B}});
    // OUT_B is already listed from the outputs and zsNew occurs twice, so this adds a single name.
    // Repeats are dropped for Sapling recipients but kept for outputs, hence OUT_A twice in the
    // result.
    paid.sent_to = {{OUT_B, 1}, {"zsNew", 2}, {"zsNew", 3}};
    add(data.transparent.txs, paid);
    PendingTx p;  // pending to an own address: never a recipient
    p.txid = id('3');
    p.to = OWN;
    data.pending = {p};

    const auto rows = list_history(data, sources(), 500);
    // The pending entry shares its txid with a mined transaction and so makes no fourth row.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(row_of(rows, id('1')).sent_to.empty());
    EXPECT_EQ(row_of(rows, id('3')).sent_to, (std::vector<std::string>{OUT_A, OUT_A, OUT_B, "zsNew"}));
}

TEST(History, TransactionInBothMapsIsListedOnceFromTheTransparentMap)
{
    WalletData data = base_data();
    // Height and value differ between the two copies, so the row shows which map it came from, and
    // a net of 109 would reveal that both were added up.
    add(data.transparent.txs, tx(id('1'), 900, {}, {{10, OWN}}));
    add(data.sapling->txs, tx(id('1'), 901, {}, {{99, OWN}}));
    const auto rows = list_history(data, sources(), 500);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].height, 900u);
    EXPECT_EQ(rows[0].net, 10);
}

// Counts tip - height + 1 from the higher of the node tip and the Sapling tip, with the
// transparent height standing in when there is no node: 990 - 981 + 1 = 10. A mined transaction
// above the tip still shows 1, and 0 is kept for unmined ones.
TEST(History, Confirmations)
{
    struct Case {
        const char* name;
        std::optional<std::uint32_t> node_tip;
        std::optional<std::uint32_t> sapling_tip;
        std::optional<std::uint32_t> height;
        std::uint32_t expected;
    };
    const std::vector<Case> cases = {
        {"node tip", 1000, 900, 1000, 1},
        {"node tip, older block", 1000, 900, 901, 100},
        {"transparent height without a node", std::nullopt, std::nullopt, 981, 10},
        {"higher Sapling tip", 1000, 1010, 1001, 10},
        {"block above the tip", 1000, std::nullopt, 1200, 1},
        {"not mined", 1000, std::nullopt, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WalletData data = base_data();  // transparent height 990
        // The Sapling tip of 995 from base_data would otherwise outrank the transparent height and
        // turn the expected 10 into 15.
        data.sapling->tip.reset();
        if (c.sapling_tip) data.sapling->tip = ScanPoint{*c.sapling_tip, "", "", {}};
        add(data.transparent.txs, tx(id('1'), c.height, {}, {{10, OWN}}));
        EXPECT_EQ(list_history(data, sources(c.node_tip), 500).at(0).confirmations, c.expected);
    }
}

TEST(History, OrderRules)
{
    auto row = [](std::optional<std::uint32_t> height, std::optional<std::int64_t> time, std::string txid) {
        HistoryEntry r;
        r.height = height;
        r.time = time;
        r.txid = std::move(txid);
        return r;
    };
    struct Case {
        const char* name;
        HistoryEntry a, b;
        // False for equal rows: a sort comparison has to be strict, so neither of two equal rows
        // may come before the other.
        bool a_first;
    };
    // In the first four cases the later keys point the other way, with txid "b" against "a", so a
    // rule passes only if it is applied before them. The mined row near UINT32_MAX shows that no
    // height, however large, gets ahead of an unmined row.
    const std::vector<Case> cases = {
        {"unmined before mined", row(std::nullopt, 1, "b"), row(UINT32_MAX - 1, 9, "a"), true},
        {"higher block first", row(11, 1, "b"), row(10, 9, "a"), true},
        {"newer time first", row(10, 9, "b"), row(10, 1, "a"), true},
        {"a time before none", row(10, 1, "b"), row(10, std::nullopt, "a"), true},
        {"txid ascending", row(10, std::nullopt, "a1"), row(10, std::nullopt, "b0"), true},
        {"prefix first", row(10, 5, "ab"), row(10, 5, "abc"), true},
        {"equal rows", row(10, 5, "ab"), row(10, 5, "ab"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(history_order(c.a, c.b), c.a_first);
        // A pair that has an order must not hold in both directions; for equal rows the swapped
        // call would be the same check again.
        if (c.a_first) {
            EXPECT_FALSE(history_order(c.b, c.a));
        }
    }
}

TEST(History, PendingFirstThenNewestAndLimit)
{
    WalletData data = base_data();
    for (std::uint32_t h = 1; h <= 600; ++h) {
        // 64 digits and the terminating null. Zero padding makes the text order of the txids the
        // same as their numeric order.
        char txid[65];
        std::snprintf(txid, sizeof txid, "%064u", h);
        TxInfo t = tx(txid, h, {}, {{h, OWN}});
        t.time.reset();
        add(data.transparent.txs, t);
    }
    TxInfo same_height = tx(id('b'), 600, {}, {{1, OWN}});  // same height, no time: by txid
    same_height.time.reset();
    add(data.transparent.txs, same_height);
    PendingTx p;
    p.txid = id('a');
    data.pending = {p};

    const auto rows = list_history(data, sources(), 500);
    ASSERT_EQ(rows.size(), 500u);
    EXPECT_EQ(rows[0].txid, id('a'));
    EXPECT_EQ(rows[1].height, 600u);
    EXPECT_EQ(rows[1].txid.substr(61), "600");
    EXPECT_EQ(rows[2].txid, id('b'));
    // 602 rows compete for 500 places. After the pending row and the two at height 600, index i
    // holds height 602 - i, so the last one kept is 103 and the oldest blocks are cut off.
    EXPECT_EQ(rows[499].height, 103u);
    EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end(), history_order));
    // A limit of 0 means no rows, not an unlimited list.
    EXPECT_TRUE(list_history(data, sources(), 0).empty());
}

}  // namespace
