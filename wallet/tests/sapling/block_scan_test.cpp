// Scanning blocks into the working set: notes found with either scope, spends
// marked, witnesses kept in step with the tree, and history records.

#include "wallet/src/sapling/block_scan.hpp"

#include <gtest/gtest.h>

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "chain_protocol/src/value/txid.hpp"
#include "protocol/src/sapling/merkle_hash.hpp"
#include "protocol/src/sapling/note.hpp"
#include "tests/support/testdata.hpp"
#include "wallet/src/keys/sapling.hpp"
#include "wallet/src/keys/transparent.hpp"
#include "wallet/src/sapling/tx_info.hpp"

namespace wallet {
namespace {

namespace ps = protocol::sapling;
namespace ptx = protocol::tx;

// The network of the hand-made blocks. The test on real blocks passes Mainnet to the scan itself.
constexpr chain::Network NET = chain::Network::Testnet;

// Fills the whole seed with one byte, so accounts 1 and 2 are unrelated. Only the viewing key is
// kept, as scanning needs no spending key.
ps::DiversifiableFullViewingKey account_key(std::uint8_t fill)
{
    std::array<std::uint8_t, 64> seed{};
    seed.fill(fill);
    return sapling_account_key(NET, seed).viewing_key;
}

// The order of the members matters: default initialisers run in declaration order, and keys,
// external and internal read key, while foreign reads other. Moving a reader above its source
// would use a key that is not yet built.
struct Fixture {
    ps::DiversifiableFullViewingKey key = account_key(1);
    ps::DiversifiableFullViewingKey other = account_key(2);
    ScanKeys keys = ScanKeys::prepare(key);
    ps::PaymentAddress external = key.default_address().second;
    ps::PaymentAddress internal = key.derive_internal().default_address().second;
    ps::PaymentAddress foreign = other.default_address().second;
};

// Keeps the plain note beside its encrypted output, so that a test can work out the nullifier the
// scan should have stored.
struct Made {
    ptx::SaplingOutput output;
    ps::Note note;
};

// Encrypts a note to the given address. Without an ovk the sender cannot recover the output later;
// the lead byte chooses between the current note form and the older one. The same recipient, value
// and lead byte give the same note each time.
Made make_output(const ps::PaymentAddress& to, std::uint64_t value, std::optional<ps::OutgoingViewingKey> ovk,
                 std::uint8_t lead = ps::LEAD_BYTE_RSEED, std::uint8_t memo_byte = 0xF6)
{
    ps::Rseed rseed(lead, {});
    // The sum is cut to one byte: 7000 + 7 is 7007, which leaves 95. In the old form these bytes
    // are the commitment randomness itself and must be below the scalar field's order, which holds
    // because only the two lowest bytes are set.
    rseed.bytes[0] = static_cast<std::uint8_t>(value + 7);  // small values: a canonical rcm too
    rseed.bytes[1] = lead;
    auto note = ps::Note::from_parts(to, value, rseed);
    EXPECT_TRUE(note.has_value());
    ps::Memo memo{};
    memo[0] = memo_byte;
    ptx::SaplingOutput out;
    // Any fixed value will do here, provided the encryption below gets the same cv that the output
    // carries.
    out.cv[0] = 9;
    out.cmu = note->cmu();
    // The current form derives the ephemeral secret from the note's seed, so none is passed. The
    // old form has no such derivation and needs a random one.
    const auto enc = lead == ps::LEAD_BYTE_RSEED ? *ps::encrypt_note(*note, memo, out.cv, ovk)
                                                 : ps::encrypt_note(*note, memo, out.cv, ps::random_scalar(), ovk);
    out.ephemeral_key = enc.epk;
    out.enc_ciphertext = enc.enc_ciphertext;
    out.out_ciphertext = enc.out_ciphertext;
    return {out, *note};
}

// The txid is set by hand and is not computed from the contents, so tests can pick ids freely but
// must keep them distinct. Each nullifier becomes one spend that carries nothing else.
ptx::ReadTx sapling_tx(std::uint8_t id, std::vector<ptx::SaplingOutput> outputs,
                       std::vector<ps::Bytes32> nullifiers = {})
{
    ptx::ReadTx read;
    read.txid[0] = id;
    ptx::SaplingBundle bundle;
    bundle.outputs = std::move(outputs);
    for (const auto& nf : nullifiers) {
        ptx::SaplingSpend spend;
        spend.nullifier = nf;
        bundle.spends.push_back(spend);
    }
    // A fixed balance, unrelated to the outputs; the TxInfo test expects to read this 1000 back.
    bundle.value_balance = 1000;
    read.tx.sapling = std::move(bundle);
    return read;
}

// prev_hash is "h0" for each block, also for one scanned after "h1". Whether blocks follow each
// other is therefore not tested here.
ParsedBlock block_of(std::vector<ptx::ReadTx> txs, std::string hash = "h1")
{
    ParsedBlock block;
    block.hash = std::move(hash);
    block.prev_hash = "h0";
    block.time = 1700000000;
    block.txs = std::move(txs);
    return block;
}

// Uses the same conversion as the chain code, so expected ids have the byte order in which the
// records store them.
std::string hex_txid(std::uint8_t id)
{
    chain::Hash32 h{};
    h[0] = id;
    return chain::txid_hex(h);
}

TEST(BlockScan, RealBlocksGrowTheTreeAndFindNothingForAStranger)
{
    const Fixture f;
    const auto manifest = nlohmann::json::parse(testsupport::read_testdata("chain/blocks_manifest.json"));
    ScanWork work;
    std::uint64_t new_notes = 0;
    // Sapling starts on Mainnet at 419200, so an empty tree is the right state before the first of
    // these blocks. The heights must be scanned in order without a gap, because each root depends
    // on all earlier commitments.
    for (const std::uint32_t height : {419200u, 419201u, 419202u}) {
        // The file name splits the height by thousands: 419200 becomes 419-200.
        std::string text = testsupport::read_testdata("chain/blocks/block-main-0-" + std::to_string(height / 1000) +
                                                      "-" + std::to_string(height % 1000) + ".txt");
        while (!text.empty() && text.back() == '\n') text.pop_back();
        auto block = parse_block(testsupport::from_hex(text));
        ASSERT_TRUE(block.has_value()) << block.error().text();
        ASSERT_TRUE(scan_block(work, *block, height, chain::Network::Mainnet, f.keys, new_notes).has_value());
        for (const auto& entry : manifest.at("blocks")) {
            if (entry.at("height") != height || entry.at("network") != "mainnet") continue;
            // The manifest holds the root in the raw byte order of the header, so it is compared
            // with plain hex and not with the reversed form used for txids.
            EXPECT_EQ(chain::to_hex(work.tree.root()),
                      entry.at("hash_final_sapling_root_or_block_commitments_raw").get<std::string>());
            EXPECT_EQ(work.block_hash, entry.at("block_hash").get<std::string>());
        }
        EXPECT_EQ(work.height, height);
    }
    // The tree counts every Sapling output in the three blocks, whoever owns it. Skipping foreign
    // outputs would give wrong roots and useless witnesses.
    EXPECT_EQ(work.tree.size(), 7u);
    EXPECT_EQ(new_notes, 0u);
    EXPECT_TRUE(work.notes.empty());
    EXPECT_TRUE(work.new_txs.empty());
}

TEST(BlockScan, NotesSpendsAndWitnessesOfOneBlock)
{
    const Fixture f;
    ScanWork work;
    std::uint64_t new_notes = 0;

    // A transparent-only transaction paying nothing Sapling is skipped whole.
    ptx::ReadTx transparent;
    transparent.txid[0] = 0x10;
    transparent.tx.outputs.push_back(ptx::TxOut{5000, {0x51}});

    const Made zero = make_output(f.external, 0, std::nullopt);
    const Made change = make_output(f.internal, 7000, std::nullopt);
    const Made stranger = make_output(f.foreign, 3000, std::nullopt);
    const Made old_form = make_output(f.external, 4000, std::nullopt, 0x01);
    // The order fixes the positions. The tree starts empty, so stranger, zero, change and old_form
    // become leaves 0 to 3, and output indexes and tree positions are the same in this block.
    ptx::ReadTx receive = sapling_tx(0x11, {stranger.output, zero.output, change.output, old_form.output});
    ParsedBlock first = block_of({transparent, receive});
    ASSERT_TRUE(scan_block(work, first, 100, NET, f.keys, new_notes).has_value());

    // Two of the four outputs are stored. The stranger's cannot be decrypted, and the old note
    // form is not accepted although it pays the wallet. The note of value 0 does count.
    ASSERT_EQ(work.notes.size(), 2u);
    EXPECT_EQ(new_notes, 2u);
    // This reference points into work.notes, so it must not be used after the next scan, which may
    // add notes and move them.
    const NoteRec& z = work.notes[0];
    EXPECT_EQ(z.txid, hex_txid(0x11));
    EXPECT_EQ(z.output_index, 1u);
    EXPECT_EQ(z.value, 0u);
    EXPECT_FALSE(z.internal);
    EXPECT_EQ(z.height, 100u);
    EXPECT_EQ(z.recipient, chain::to_hex(f.external.to_bytes()));
    EXPECT_EQ(z.rseed.substr(0, 2), "02");
    // The text holds 33 bytes, the lead byte and the 32-byte seed, hence 66 digits. The 512-byte
    // memo gives 1024.
    EXPECT_EQ(z.rseed.size(), 66u);
    EXPECT_EQ(z.memo.size(), 1024u);
    EXPECT_EQ(z.memo.substr(0, 2), "f6");
    // While scanning, the live witness is kept in work.witnesses and the text in the record stays
    // empty.
    EXPECT_TRUE(z.witness.empty());
    // A nullifier depends on the note's position in the tree and on the nullifier key of its
    // scope. Leaf 1 goes with the external key here, leaf 2 with the internal key below. A wrong
    // position or scope would give a nullifier that never matches the later spend.
    EXPECT_EQ(z.nullifier, chain::to_hex(zero.note.nullifier(f.key.fvk().nk_bytes(), 1)));
    const NoteRec& c = work.notes[1];
    EXPECT_TRUE(c.internal);
    EXPECT_EQ(c.output_index, 2u);
    EXPECT_EQ(c.nullifier, chain::to_hex(change.note.nullifier(f.key.derive_internal().fvk().nk_bytes(), 2)));
    // Notes and witnesses are parallel lists: witness i belongs to note i.
    ASSERT_EQ(work.witnesses.size(), 2u);
    // Witnesses received the later commitments of the same block.
    EXPECT_EQ(work.witnesses[0]->root(), work.tree.root());
    EXPECT_EQ(work.witnesses[0]->position(), 1u);
    EXPECT_EQ(work.witnesses[1]->root(), work.tree.root());
    ASSERT_EQ(work.new_txs.size(), 1u);
    EXPECT_EQ(work.new_txs[0].txid, hex_txid(0x11));
    EXPECT_EQ(work.new_txs[0].height, 100u);
    EXPECT_EQ(work.new_txs[0].time, 1700000000);
    EXPECT_EQ(work.height, 100u);
    EXPECT_EQ(work.block_hash, "h1");

    // The next block spends the zero note and pays a stranger.
    ps::Bytes32 nf{};
    std::copy_n(testsupport::from_hex(z.nullifier).begin(), 32, nf.begin());
    ParsedBlock second = block_of({sapling_tx(0x12, {make_output(f.foreign, 1, std::nullopt).output}, {nf})}, "h2");
    ASSERT_TRUE(scan_block(work, second, 101, NET, f.keys, new_notes).has_value());
    EXPECT_EQ(work.notes[0].spent_in, hex_txid(0x12));
    EXPECT_EQ(work.notes[0].spent_height, 101u);
    // The spent note's witness is cleared but its slot stays, so the indexes of later notes still
    // match their witnesses.
    EXPECT_FALSE(work.witnesses[0]);
    EXPECT_FALSE(work.notes[1].spent_in);
    // The stranger's output grew the tree from four leaves to five, and the unspent note's witness
    // must follow it to the new root.
    EXPECT_EQ(work.witnesses[1]->root(), work.tree.root());
    ASSERT_EQ(work.new_txs.size(), 2u);
    EXPECT_EQ(work.new_txs[1].sapling_spends, 1u);
    // The counter adds up over calls and is not reset by a scan. This block brought no note, so it
    // stays at 2.
    EXPECT_EQ(new_notes, 2u);
}

TEST(BlockScan, ReceivedAndSpentInOneBlockAndSharedNullifiers)
{
    const Fixture f;
    ScanWork work;
    // Two stored notes with one nullifier text are both marked by one spend.
    NoteRec stored;
    // 62 zeros and "ab" are 31 zero bytes followed by 0xab, the same bytes as shared below.
    stored.nullifier = std::string(62, '0') + "ab";
    work.notes = {stored, stored};
    // Empty slots keep the two lists the same length, so the note found in this block gets index 2
    // in both.
    work.witnesses.resize(2);

    const Made mine = make_output(f.external, 500, std::nullopt);
    const ps::Bytes32 nf = mine.note.nullifier(f.key.fvk().nk_bytes(), 0);
    ps::Bytes32 shared{};
    shared[31] = 0xab;
    // The second transaction spends the note that the first one creates. The scan must record
    // notes as it goes, before it looks at later spends, or this spend would be missed and the
    // note would stay in the balance.
    ParsedBlock block = block_of({sapling_tx(1, {mine.output}), sapling_tx(2, {}, {nf, shared})});
    std::uint64_t new_notes = 0;
    ASSERT_TRUE(scan_block(work, block, 5, NET, f.keys, new_notes).has_value());
    ASSERT_EQ(work.notes.size(), 3u);
    for (const auto& note : work.notes) EXPECT_EQ(note.spent_in, hex_txid(2));
    EXPECT_FALSE(work.witnesses[2]);
    ASSERT_EQ(work.new_txs.size(), 2u);
    EXPECT_EQ(work.new_txs[0].txid, hex_txid(1));
    EXPECT_EQ(work.new_txs[1].txid, hex_txid(2));
}

TEST(BlockScan, AFullTreeLeavesTheBlockUnapplied)
{
    const Fixture f;
    // Depth 2 gives room for four leaves, so a full tree can be reached with a handful of outputs.
    static const ps::MerkleHashing small = ps::sapling_hashing_of_depth(2);
    ScanWork work{ps::CommitmentTree(small), {}, {}, {}, 7, "h0", 7};
    ASSERT_TRUE(work.tree.append(ps::MerkleNode{}).has_value());
    NoteRec stored;
    stored.nullifier = std::string(64, '0');
    work.notes = {stored};
    // A witness is made for the newest leaf, so it has to be taken before the next append.
    work.witnesses.push_back(ps::IncrementalWitness::for_newest_leaf(work.tree));
    ASSERT_TRUE(work.tree.append(ps::MerkleNode{}).has_value());
    const ScanWork before = work;

    // Two more leaves fit: the block of three outputs, with a spend of the
    // stored note first, changes nothing.
    const Made a = make_output(f.external, 1, std::nullopt);
    // Two leaves are taken, so three outputs would make five in a tree of four. The all-zero
    // nullifier matches the stored note, which would be marked as spent if a failed scan left its
    // partial work behind.
    ParsedBlock block = block_of({sapling_tx(1, {}, {ps::Bytes32{}}), sapling_tx(2, {a.output, a.output, a.output})});
    std::uint64_t new_notes = 0;
    auto full = scan_block(work, block, 8, NET, f.keys, new_notes);
    ASSERT_FALSE(full.has_value());
    EXPECT_EQ(full.error().text(), "tree full");
    EXPECT_EQ(work.tree, before.tree);
    EXPECT_EQ(work.notes, before.notes);
    EXPECT_EQ(work.witnesses, before.witnesses);
    EXPECT_EQ(work.height, 7u);
    EXPECT_EQ(new_notes, 0u);

    // Two outputs fill it exactly.
    block.txs[1].tx.sapling->outputs.pop_back();
    // The same working set is used again after the failure, which succeeds only if that failure
    // left it intact. Now 2 + 2 leaves fill the tree.
    ASSERT_TRUE(scan_block(work, block, 8, NET, f.keys, new_notes).has_value());
    EXPECT_TRUE(work.tree.is_full());
    EXPECT_EQ(new_notes, 2u);
    EXPECT_EQ(work.notes[0].spent_in, hex_txid(1));
    // Index 2 is the second new note, after the stored one and the first new one. Its leaf is the
    // last in the tree.
    EXPECT_EQ(work.witnesses[2]->root(), work.tree.root());
}

TEST(TxInfo, SentToCoinbaseAndTransparentParts)
{
    const Fixture f;
    const ps::OutgoingViewingKey ovk = f.key.ovk();
    // Just the first of these outputs is a payment to someone else. Each of the others breaks one
    // condition: value above zero, an address outside both scopes of the wallet, or an output that
    // the wallet's ovk can open.
    ptx::ReadTx read = sapling_tx(3, {
                                         make_output(f.foreign, 2500, ovk).output,  // sent
                                         make_output(f.foreign, 0, ovk).output,     // zero value
                                         make_output(f.internal, 900, ovk).output,  // our change
                                         make_output(f.external, 800, ovk).output,  // to ourselves
                                         make_output(f.foreign, 700, std::nullopt).output,  // not recoverable
                                     });
    ptx::TxIn in;
    in.prevout.txid[0] = 0x44;
    in.prevout.index = 3;
    read.tx.inputs = {in, in};
    std::vector<std::uint8_t> p2pkh{0x76, 0xa9, 0x14};
    // Three opcode bytes and 20 hash bytes make 23. The two opcodes pushed next complete the
    // 25-byte P2PKH script.
    p2pkh.resize(23, 0x01);
    p2pkh.push_back(0x88);
    p2pkh.push_back(0xac);
    read.tx.outputs = {ptx::TxOut{100, p2pkh}, ptx::TxOut{200, {0x6a}}};

    // Height and time are passed through as given; the negative time shows that no range is
    // imposed on it.
    TxInfo info = tx_info_from(NET, read, 42, -5, f.key);
    EXPECT_EQ(info.txid, hex_txid(3));
    EXPECT_EQ(info.height, 42u);
    EXPECT_EQ(info.time, -5);
    EXPECT_FALSE(info.coinbase);
    ASSERT_EQ(info.inputs.size(), 2u);
    EXPECT_EQ(info.inputs[0], std::make_pair(hex_txid(0x44), 3u));
    ASSERT_EQ(info.outputs.size(), 2u);
    EXPECT_EQ(info.outputs[0].first, 100u);
    EXPECT_EQ(info.outputs[0].second, script_address(NET, p2pkh));
    EXPECT_TRUE(info.outputs[0].second.has_value());
    // An output without an address form keeps its place and value, with no address.
    EXPECT_EQ(info.outputs[1].second, std::nullopt);
    EXPECT_EQ(info.sapling_spends, 0u);
    EXPECT_EQ(info.sapling_value_balance, 1000);
    ASSERT_EQ(info.sent_to.size(), 1u);
    EXPECT_EQ(info.sent_to[0], std::make_pair(sapling_address_text(NET, f.foreign), std::uint64_t{2500}));

    // A coinbase with a Sapling output for the wallet.
    ptx::ReadTx coinbase = sapling_tx(4, {make_output(f.external, 100, std::nullopt).output});
    ptx::TxIn null_in;
    // An all-zero txid with index 0xFFFFFFFF is the null prevout that marks a coinbase. It refers
    // to no real output, so the input list stays empty.
    null_in.prevout.index = 0xFFFFFFFF;
    coinbase.tx.inputs = {null_in};
    const TxInfo cb = tx_info_from(NET, coinbase, std::nullopt, std::nullopt, f.key);
    EXPECT_TRUE(cb.coinbase);
    EXPECT_TRUE(cb.inputs.empty());
    EXPECT_FALSE(cb.height);

    // Without a Sapling part.
    ptx::ReadTx plain;
    plain.tx.outputs = {ptx::TxOut{1, {0x51}}};
    const TxInfo p = tx_info_from(NET, plain, 1, 1, f.key);
    EXPECT_EQ(p.sapling_spends, 0u);
    EXPECT_EQ(p.sapling_value_balance, 0);
    EXPECT_TRUE(p.sent_to.empty());
}

TEST(TxInfo, MemoFromHex)
{
    struct Case {
        std::string hex;
        std::optional<std::string> text;
    };
    // The cases turn on length and content. 1024 digits are a full memo of 512 bytes, and 1026 are
    // one byte too many. A leading f6 followed by zeros means no memo, while all zeros, like empty
    // input, give an empty text. Shorter input is accepted, as 6869 shows. Digits that are not
    // hex, an odd count, or bytes that are not text give nothing.
    const std::vector<Case> cases = {
        {"f6" + std::string(1022, '0'), std::nullopt},
        {"6869", "hi"},
        {"", ""},
        {std::string(1024, '0'), ""},
        {std::string(1026, '0'), std::nullopt},
        {"zz", std::nullopt},
        {"ff01", std::nullopt},
        {"686", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hex.substr(0, 8));
        EXPECT_EQ(memo_from_hex(c.hex), c.text);
    }
}

}  // namespace
}  // namespace wallet
