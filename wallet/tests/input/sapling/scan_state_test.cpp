// Checkpoints of the Sapling scan, and stored trees, notes and witnesses read
// back into protocol objects.

#include "wallet/src/sapling/scan_state.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "chain_protocol/src/value/txid.hpp"
#include "tests/support/testdata.hpp"
#include "wallet/src/keys/sapling.hpp"
#include "wallet/src/records/hex_forms.hpp"

namespace wallet {
namespace {

namespace ps = protocol::sapling;

// Strips line ends from the back only; inner breaks and blanks stay. The emptiness test comes
// first because back() on an empty string is undefined. tree_from_hex refuses text that is not
// hex, so a file's last newline has to go before the tree is read.
std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// Returns a copy, since the entry found lives in the manifest parsed here. Height alone is no
// match: the network must be mainnet too. An absent block throws, which ends the test as failed.
nlohmann::json block_entry(std::uint32_t height)
{
    const auto manifest = nlohmann::json::parse(testsupport::read_testdata("chain/blocks_manifest.json"));
    for (const auto& b : manifest.at("blocks")) {
        if (b.at("height") == height && b.at("network") == "mainnet") return b;
    }
    throw std::runtime_error("block not in manifest");
}

// The text must not decode to more bytes than a node holds, because std::copy does not check the
// target's size. Fewer bytes would leave zeros at the end.
ps::MerkleNode node_of(const std::string& hex)
{
    const auto bytes = testsupport::from_hex(hex);
    ps::MerkleNode node{};
    std::copy(bytes.begin(), bytes.end(), node.begin());
    return node;
}

// Outputs come in block order, transaction by transaction. Callers must append them in that order,
// since a leaf's place decides its position and the root.
std::vector<ps::MerkleNode> cmus_of(std::uint32_t height)
{
    std::vector<ps::MerkleNode> out;
    const auto block = block_entry(height);
    for (const auto& tx : block.at("transactions")) {
        for (const auto& cmu : tx.at("sapling_cmus")) out.push_back(node_of(cmu.get<std::string>()));
    }
    return out;
}

// Seed and index are fixed, so every call gives the same address: 43 bytes, or 86 hex digits.
std::string recipient_hex()
{
    const std::array<std::uint8_t, 64> seed{};
    const auto keys = sapling_account_key(chain::Network::Testnet, seed);
    auto at = sapling_address_at(keys, 0);
    EXPECT_TRUE(at.has_value());
    return chain::to_hex(at->address.to_bytes());
}

// A record that note_from_record accepts. The rseed text is the lead byte 02 and 32 more bytes, 66
// digits in all. Only the txid varies between calls, so two notes share even their nullifier, and
// no witness is filled in.
NoteRec note(std::string txid)
{
    NoteRec n;
    n.txid = std::move(txid);
    n.value = 5000;
    n.recipient = recipient_hex();
    n.rseed = "02" + std::string(64, '7');
    n.nullifier = std::string(64, 'a');
    n.memo = "f6" + std::string(1022, '0');
    return n;
}

TxInfo tx_at(std::string txid, std::optional<std::uint32_t> height = std::nullopt, bool coinbase = false)
{
    TxInfo tx;
    tx.txid = std::move(txid);
    tx.height = height;
    tx.coinbase = coinbase;
    return tx;
}

// The empty tree and no notes are enough where only heights are compared.
ScanPoint point_at(std::uint32_t height)
{
    return ScanPoint{height, std::to_string(height), "000000", {}};
}

// A birthday of 0 becomes 1, which leaves room for the sync step's first checkpoint one block
// below the birthday, here at height 0.
TEST(ScanState, NewStateRaisesTheBirthday)
{
    EXPECT_EQ(SaplingState::create(0).birthday, 1u);
    const SaplingState state = SaplingState::create(1000);
    EXPECT_EQ(state.birthday, 1000u);
    EXPECT_EQ(state.next_diversifier, 0u);
    EXPECT_FALSE(state.current_diversifier);
    EXPECT_FALSE(state.tip);
    EXPECT_TRUE(state.history.empty());
    EXPECT_TRUE(state.txs.empty());
}

TEST(ScanState, TreesReadAndWriteTheStoredForm)
{
    auto empty = tree_from_hex("000000");
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->size(), 0u);
    EXPECT_EQ(frontier_hex(ps::CommitmentTree{}), "000000");

    // The real tree after mainnet block 419201 is the tree of the first five
    // Sapling outputs, and its root is that block's final Sapling root.
    const std::string stored = trimmed(testsupport::read_testdata("chain/sapling-treestate-main-0-419-201.txt"));
    auto real = tree_from_hex(stored);
    ASSERT_TRUE(real.has_value()) << real.error().text();
    ps::CommitmentTree built;
    for (const auto& cmu : cmus_of(419201)) ASSERT_TRUE(built.append(cmu).has_value());
    EXPECT_EQ(real->size(), built.size());
    EXPECT_EQ(real->root(), built.root());
    EXPECT_EQ(chain::to_hex(real->root()), block_entry(419201).at("hash_final_sapling_root_or_block_commitments_raw").get<std::string>());

    // A state without a tip has no tree to read. That is an Internal error and not
    // CorruptWalletFile, as nothing stored is damaged.
    SaplingState state = SaplingState::create(419200);
    auto unscanned = tree_anchor(state);
    ASSERT_FALSE(unscanned.has_value());
    EXPECT_EQ(unscanned.error().kind(), WalletErrorKind::Internal);
    EXPECT_EQ(unscanned.error().text(), "not scanned");
    // The anchor is the root of the tip's stored tree; the made-up block hash "h" makes no
    // difference.
    state.tip = ScanPoint{419201, "h", frontier_hex(built), {}};
    auto anchor = tree_anchor(state);
    ASSERT_TRUE(anchor.has_value());
    EXPECT_EQ(*anchor, built.root());

    // Each text is tried directly and as the tip's tree, so damage must surface as the same error
    // by both paths.
    for (const std::string bad : {"", "00", "zz0000", "0"}) {
        SCOPED_TRACE(bad);
        auto tree = tree_from_hex(bad);
        ASSERT_FALSE(tree.has_value());
        EXPECT_EQ(tree.error().kind(), WalletErrorKind::CorruptWalletFile);
        EXPECT_EQ(tree.error().text(), "sapling note tree");
        state.tip->tree = bad;
        EXPECT_EQ(tree_anchor(state).error().text(), "sapling note tree");
    }
    auto trailing = tree_from_hex("000000ff");  // bytes after the form
    ASSERT_FALSE(trailing.has_value());
    EXPECT_EQ(trailing.error().text(), "sapling note tree");
}

TEST(ScanState, NotesFromRecords)
{
    const NoteRec good = note("t1");
    auto made = note_from_record(good);
    ASSERT_TRUE(made.has_value()) << made.error().text();
    EXPECT_EQ(made->value(), 5000u);
    EXPECT_EQ(chain::to_hex(made->recipient().to_bytes()), good.recipient);
    EXPECT_EQ(made->rseed().lead, 2);

    struct Case {
        const char* name;
        std::string recipient;
        std::string rseed;
        std::string error;
    };
    const std::string r = good.recipient;
    // After lead byte 01 the 32 bytes must be a canonical scalar, so 64 digits f are refused while
    // a small scalar passes. The recipient rows carry a good rseed, so their error can only come
    // from the address; 84 digits are one byte short of 43.
    const std::vector<Case> cases = {
        {"rcm form", r, "01" + std::string(62, '0') + "01", ""},
        {"lead byte 3", r, "03" + std::string(64, '1'), "sapling note rseed"},
        {"32 bytes", r, std::string(64, '1'), "sapling note rseed"},
        {"rcm not canonical", r, "01" + std::string(64, 'f'), "sapling note rseed"},
        {"rseed not hex", r, "02" + std::string(64, 'x'), "sapling note rseed"},
        {"recipient of 42 bytes", r.substr(0, 84), good.rseed, "sapling note recipient"},
        {"recipient not hex", "zz" + r.substr(2), good.rseed, "sapling note recipient"},
        {"recipient without a point", std::string(86, '0'), good.rseed, "sapling note recipient"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NoteRec n = good;
        n.recipient = c.recipient;
        n.rseed = c.rseed;
        auto result = note_from_record(n);
        if (c.error.empty()) {
            EXPECT_TRUE(result.has_value());
            continue;
        }
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind(), WalletErrorKind::CorruptWalletFile);
        EXPECT_EQ(result.error().text(), c.error);
    }
}

TEST(ScanState, CheckpointsWriteWitnessesHistoryAndTransactions)
{
    ScanWork work;
    for (const auto& cmu : cmus_of(419201)) ASSERT_TRUE(work.tree.append(cmu).has_value());
    work.notes = {note("t1"), note("t2")};
    // The witness has to be made while the note's leaf is the newest. Five leaves are in by now,
    // so its position is 4. Each later output must go to both tree and witness, or their roots
    // would part.
    work.witnesses.push_back(ps::IncrementalWitness::for_newest_leaf(work.tree));
    // Witnesses pair with notes by index. An empty slot leaves the record's own witness text
    // alone, here "kept".
    work.witnesses.push_back(std::nullopt);
    work.notes[1].witness = "kept";
    for (const auto& cmu : cmus_of(419202)) {
        ASSERT_TRUE(work.tree.append(cmu).has_value());
        ASSERT_TRUE(work.witnesses[0]->append(cmu).has_value());
    }
    work.height = 419202;
    work.block_hash = block_entry(419202).at("block_hash");
    work.new_txs = {tx_at("t1", 419202), tx_at("t2", 419202)};

    // With no tip yet, the first save has nothing to move into history. The seeded t1 differs from
    // the new one in height and coinbase, so a merge instead of a replacement would show.
    SaplingState state = SaplingState::create(419200);
    state.txs["t1"] = tx_at("t1", 1, true);
    state.txs["t0"] = tx_at("t0", 2);
    save_checkpoint(work, state);

    ASSERT_TRUE(state.tip);
    EXPECT_TRUE(state.history.empty());
    EXPECT_EQ(state.tip->height, 419202u);
    EXPECT_EQ(state.tip->block_hash, work.block_hash);
    EXPECT_EQ(chain::to_hex(tree_from_hex(state.tip->tree)->root()),
              block_entry(419202).at("hash_final_sapling_root_or_block_commitments_raw").get<std::string>());
    ASSERT_EQ(state.tip->notes.size(), 2u);
    EXPECT_EQ(state.tip->notes[1].witness, "kept");
    auto witness = witness_from_record(state.tip->notes[0]);
    ASSERT_TRUE(witness.has_value());
    EXPECT_EQ(witness->root(), work.tree.root());
    EXPECT_EQ(witness->position(), 4u);
    EXPECT_EQ(work.checkpoint_height, 419202u);
    EXPECT_TRUE(work.new_txs.empty());
    ASSERT_EQ(state.txs.size(), 3u);
    EXPECT_FALSE(state.txs.at("t1").coinbase);  // replaced
    EXPECT_EQ(state.txs.at("t1").height, 419202u);

    // A later transaction only reaches txs at the next checkpoint.
    work.new_txs = {tx_at("t3")};
    EXPECT_FALSE(state.txs.contains("t3"));
    work.height = 419203;
    // The second save moves the old tip, 419202, to the back of history. The first one emptied
    // new_txs, so just t3 is carried over here.
    save_checkpoint(work, state);
    EXPECT_TRUE(state.txs.contains("t3"));
    ASSERT_EQ(state.history.size(), 1u);
    EXPECT_EQ(state.history.back().height, 419202u);
}

TEST(ScanState, HistoryKeepsAtMostTwentyOneCheckpoints)
{
    // 20 stored points and the old tip at 100 make 21, so none is dropped and height 1 stays in
    // front. Starting from 21 they make 22, so the oldest goes and height 2 is in front.
    for (const std::size_t before : {std::size_t{20}, std::size_t{21}}) {
        SCOPED_TRACE(before);
        SaplingState state = SaplingState::create(1);
        for (std::uint32_t h = 1; h <= before; ++h) state.history.push_back(point_at(h));
        state.tip = point_at(100);
        ScanWork work;
        work.height = 101;
        save_checkpoint(work, state);
        EXPECT_EQ(state.history.size(), 21u);
        EXPECT_EQ(state.history.back().height, 100u);
        EXPECT_EQ(state.history.front().height, before == 21 ? 2u : 1u);
        EXPECT_EQ(state.tip->height, 101u);
    }
}

TEST(ScanState, WitnessesOfSpentAndUnwrittenNotes)
{
    ps::CommitmentTree tree;
    ASSERT_TRUE(tree.append(cmus_of(419201).at(0)).has_value());
    NoteRec live = note("t1");
    live.witness = stored_witness_hex(*ps::IncrementalWitness::for_newest_leaf(tree));
    // The copy has a readable witness, so its empty result below comes from being spent, not from
    // bad text.
    NoteRec spent = live;
    spent.spent_in = "t9";
    spent.spent_height = 7;
    // Found and spent before any checkpoint: the witness text stays empty.
    NoteRec unwritten = note("t2");
    unwritten.spent_in = "t3";
    NoteRec bad = note("t4");
    bad.witness = "00";

    auto failed = witness_from_record(unwritten);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind(), WalletErrorKind::CorruptWalletFile);
    EXPECT_EQ(failed.error().text(), "sapling note witness");

    // The result has one slot per note, in input order. Unreadable text of an unspent note gives
    // an empty slot and does not fail the whole call.
    const auto witnesses = witnesses_for_notes({live, spent, unwritten, bad});
    ASSERT_EQ(witnesses.size(), 4u);
    ASSERT_TRUE(witnesses[0]);
    EXPECT_EQ(witnesses[0]->root(), tree.root());
    EXPECT_FALSE(witnesses[1]);
    EXPECT_FALSE(witnesses[2]);
    EXPECT_FALSE(witnesses[3]);
}

// The limit itself is kept: height 10 stays and 11 goes. A transaction without a height is in no
// block that could be undone, so it stays too.
TEST(ScanState, DropTransactionsAboveAHeight)
{
    TxMap txs;
    txs["a"] = tx_at("a", 10);
    txs["b"] = tx_at("b", 11);
    txs["c"] = tx_at("c");
    drop_txs_above(txs, 10);
    EXPECT_TRUE(txs.contains("a"));
    EXPECT_FALSE(txs.contains("b"));
    EXPECT_TRUE(txs.contains("c"));
}

// The counters get different values, so a mix-up of the two would show.
TEST(ScanState, ProgressCounters)
{
    ScanProgress progress;
    EXPECT_EQ(progress.load_scanned(), 0u);
    progress.store_target(1000);
    progress.store_scanned(999);
    EXPECT_EQ(progress.load_target(), 1000u);
    EXPECT_EQ(progress.load_scanned(), 999u);
}

}  // namespace
}  // namespace wallet
