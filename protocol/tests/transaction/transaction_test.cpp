/*
 * Checks transaction and block parsing, writing and hashing against recorded answers. Most tests
 * take the same path: hex text becomes bytes, read_transaction or read_block parses them under a
 * consensus branch, the fields and digests are compared with a JSON row, and write_transaction
 * must give the input bytes back. The last two tests change or build values by hand to reach the
 * Merkle rules and the writer's refusals. An ASSERT guards each result before it is dereferenced,
 * while an EXPECT lets the remaining comparisons of the same row run.
 */
#include <gtest/gtest.h>

#include <optional>

#include "chain_protocol/src/value/txid.hpp"
#include "protocol/src/transaction/block.hpp"
#include "protocol/src/transaction/digest.hpp"
#include "protocol/src/transaction/transaction.hpp"
#include "protocol/tests/transaction/vectors.hpp"

using namespace protocol::tx;
using chain::ConsensusBranch;
using txtest::hex;
using txtest::unhex;

namespace {

std::string digest_hex(const Hash32& h) { return hex(h); }

}  // namespace

TEST(Zip244Vectors, ParseWriteBackTxidAuthDigestAndEverySignatureDigest)
{
    const auto rows = txtest::vector_rows("zcash-test-vectors/zip_0244.json");
    // The count is pinned so that a shortened or misread file fails here instead of quietly
    // testing fewer vectors.
    ASSERT_EQ(rows.size(), 10u);
    // Collected over all rows and asserted after the loop, so the test cannot pass on vectors that
    // never reach the Orchard or Sapling code.
    bool saw_orchard = false, saw_sapling = false;
    for (std::size_t n = 0; n < rows.size(); ++n) {
        SCOPED_TRACE("vector " + std::to_string(n));
        const auto& row = rows[n];
        const auto raw = unhex(row["tx"]);
        auto read = read_transaction(raw, ConsensusBranch::Nu6);
        ASSERT_TRUE(read) << read.error().message;
        const Transaction& tx = read->tx;
        EXPECT_EQ(tx.version, 5u);
        // The reader must have used the whole input, with no bytes left over at the end.
        EXPECT_EQ(read->size, raw.size());
        saw_orchard |= tx.orchard_action_count() > 0;
        saw_sapling |= tx.sapling_spend_count() + tx.sapling_output_count() > 0;

        auto written = write_transaction(tx);
        ASSERT_TRUE(written) << written.error().message;
        // Both sides are compared as hex so that a mismatch prints readable text.
        EXPECT_EQ(hex(*written), hex(raw));

        // These vectors hold digests in stored byte order, so plain hex is right here and
        // chain::txid_hex is not.
        EXPECT_EQ(digest_hex(read->txid), row["txid"].get<std::string>());
        // The id is worked out again from the parsed fields, which must agree with the one the
        // reader returned.
        EXPECT_EQ(digest_hex(*transaction_id(tx)), row["txid"].get<std::string>());
        EXPECT_EQ(digest_hex(auth_digest(tx)), row["auth_digest"].get<std::string>());

        // The signature digest also commits to the outputs being spent, which the transaction
        // itself does not carry. Amount i and script i must describe the output spent by input i,
        // so their order matters.
        std::vector<TxOut> spent;
        for (std::size_t i = 0; i < row["amounts"].size(); ++i)
            spent.push_back(TxOut{row["amounts"][i].get<std::uint64_t>(), unhex(row["script_pubkeys"][i])});
        // One hasher serves the shielded digest and all six transparent ones below.
        auto hasher = SignatureHasher::create(tx, spent);
        ASSERT_TRUE(hasher) << hasher.error().message;
        EXPECT_EQ(digest_hex(hasher->shielded_digest()), row["sighash_shielded"].get<std::string>());

        // A row without a transparent input has no per-input digests to compare. The shielded
        // digest has been checked by this point.
        if (row["transparent_input"].is_null()) continue;
        const auto input = row["transparent_input"].get<std::size_t>();
        // The low bits choose all (1), none (2) or single (3), and 0x80 adds anyone-can-pay, so
        // single with anyone-can-pay is 0x80 | 0x03 = 0x83.
        const std::pair<const char*, std::uint8_t> types[] = {
            {"sighash_all", 0x01},        {"sighash_none", 0x02},        {"sighash_single", 0x03},
            {"sighash_all_anyone", 0x81}, {"sighash_none_anyone", 0x82}, {"sighash_single_anyone", 0x83},
        };
        for (const auto& [name, type] : types) {
            SCOPED_TRACE(name);
            auto digest = hasher->transparent_digest(input, type);
            if (row[name].is_null()) {
                // Only SIGHASH_SINGLE without a matching output has no digest.
                EXPECT_FALSE(digest);
                // With two outputs, for example, inputs 0 and 1 have a matching output and input 2
                // has none, so only an index at or past the output count may lack a digest.
                EXPECT_GE(input, tx.outputs.size());
            } else {
                ASSERT_TRUE(digest) << digest.error().message;
                EXPECT_EQ(digest_hex(*digest), row[name].get<std::string>());
            }
        }
    }
    EXPECT_TRUE(saw_orchard);
    EXPECT_TRUE(saw_sapling);
}

TEST(Zip243Vectors, ParseWriteBackAndSignatureDigest)
{
    const auto rows = txtest::vector_rows("zcash-test-vectors/zip_0243.json");
    ASSERT_EQ(rows.size(), 10u);
    bool saw_joinsplits = false;
    for (std::size_t n = 0; n < rows.size(); ++n) {
        SCOPED_TRACE("vector " + std::to_string(n));
        const auto& row = rows[n];
        const auto raw = unhex(row["tx"]);
        // A version 4 transaction does not name its branch in its bytes, yet the branch enters the
        // signature digest, so it is taken from the row.
        const auto branch = chain::branch_from_id(row["consensus_branch_id"].get<std::uint32_t>());
        ASSERT_TRUE(branch);
        auto read = read_transaction(raw, *branch);
        ASSERT_TRUE(read) << read.error().message;
        EXPECT_EQ(read->tx.version, 4u);
        saw_joinsplits |= read->tx.joinsplit_count() > 0;
        auto written = write_transaction(read->tx);
        ASSERT_TRUE(written) << written.error().message;
        EXPECT_EQ(hex(*written), hex(raw));
        // Version 4 has no authorising-data digest of its own, so auth_digest answers with 32
        // bytes of 0xFF.
        Hash32 placeholder;
        placeholder.fill(0xFF);
        EXPECT_EQ(auth_digest(read->tx), placeholder);

        // Stays empty when the row's index is negative, which asks for the digest of a signature
        // that belongs to no transparent input. The sign is tested as int because a negative
        // number read as std::size_t would become a huge index.
        std::optional<V4SignedInput> input;
        const auto script_code = unhex(row["script_code"]);
        if (row["transparent_input"].get<int>() >= 0)
            input = V4SignedInput{row["transparent_input"].get<std::size_t>(), script_code,
                                  row["amount"].get<std::uint64_t>()};
        auto digest = signature_digest_v4(read->tx, row["hash_type"].get<std::uint32_t>(), input);
        ASSERT_TRUE(digest) << digest.error().message;
        EXPECT_EQ(digest_hex(*digest), row["sighash"].get<std::string>());
    }
    EXPECT_TRUE(saw_joinsplits);
}

TEST(RealBlocks, EveryTransactionParsesRoundTripsAndHasItsTxid)
{
    const auto blocks = txtest::real_blocks();
    ASSERT_EQ(blocks.size(), 15u);
    std::size_t txs = 0, v5 = 0, orchard = 0, joinsplits = 0;
    for (const auto& b : blocks) {
        SCOPED_TRACE(b.manifest["file"].get<std::string>());
        auto block = read_block(b.bytes, ConsensusBranch::Nu6);
        ASSERT_TRUE(block) << block.error().message;
        const auto& m = b.manifest;
        // Block hashes and txids in the manifest are in display order, hence txid_hex. The
        // commitments field below is recorded raw and takes plain hex.
        EXPECT_EQ(chain::txid_hex(block->header.hash), m["block_hash"].get<std::string>());
        EXPECT_EQ(chain::txid_hex(block->header.prev_hash), m["prev_block_hash"].get<std::string>());
        EXPECT_EQ(block->header.time, m["time"].get<std::uint32_t>());
        EXPECT_EQ(block->header.size, m["header_length_with_solution"].get<std::size_t>());
        EXPECT_EQ(hex(block->header.commitments), m["hash_final_sapling_root_or_block_commitments_raw"].get<std::string>());

        const auto& expected = m["transactions"];
        // The counts must match before the loop, which uses one index for both lists.
        ASSERT_EQ(block->transactions.size(), expected.size());
        // Gathered in block order, because the Merkle root depends on the order of its leaves.
        std::vector<Hash32> txids;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE("tx " + std::to_string(i));
            const auto& read = block->transactions[i];
            const auto& e = expected[i];
            const Transaction& tx = read.tx;
            EXPECT_EQ(chain::txid_hex(read.txid), e["txid"].get<std::string>());
            EXPECT_EQ(read.size, e["length"].get<std::size_t>());
            EXPECT_EQ(tx.version, e["version"].get<std::uint32_t>());
            EXPECT_EQ(tx.inputs.size(), e["transparent_inputs"].get<std::size_t>());
            EXPECT_EQ(tx.outputs.size(), e["transparent_outputs"].get<std::size_t>());
            EXPECT_EQ(tx.sapling_spend_count(), e["sapling_spends"].get<std::size_t>());
            EXPECT_EQ(tx.sapling_output_count(), e["sapling_outputs"].get<std::size_t>());
            EXPECT_EQ(tx.joinsplit_count(), e["joinsplits"].get<std::size_t>());
            EXPECT_EQ(tx.orchard_action_count(), e["orchard_actions"].get<std::size_t>());
            EXPECT_EQ(tx.is_coinbase(), e["is_coinbase"].get<bool>());
            EXPECT_EQ(tx.lock_time, e["lock_time"].get<std::uint32_t>());
            EXPECT_EQ(tx.expiry_height, e["expiry_height"].get<std::uint32_t>());
            // A transaction without a Sapling bundle is recorded with a balance of zero.
            EXPECT_EQ(tx.sapling ? tx.sapling->value_balance : 0, e["sapling_value_balance"].get<std::int64_t>());
            // This loop and the next dereference tx.sapling without a test, relying on both counts
            // being zero when there is no bundle.
            for (std::size_t k = 0; k < tx.sapling_output_count(); ++k)
                EXPECT_EQ(hex(tx.sapling->outputs[k].cmu), e["sapling_cmus"][k].get<std::string>());
            for (std::size_t k = 0; k < tx.sapling_spend_count(); ++k) {
                EXPECT_EQ(hex(tx.sapling->spends[k].nullifier), e["sapling_nullifiers"][k].get<std::string>());
                // Version 5 lists its one shared anchor once.
                const auto& anchor = tx.version == 5 ? e["sapling_anchor"] : e["sapling_anchors"][k];
                EXPECT_EQ(hex(tx.sapling->spends[k].anchor), anchor.get<std::string>());
            }

            const auto offset = e["offset"].get<std::size_t>();
            // A view into the block's own bytes, starting at the recorded offset, so that the
            // written form is compared with exactly what the block held.
            const std::span<const std::uint8_t> raw(b.bytes.data() + offset, read.size);
            auto written = write_transaction(tx);
            ASSERT_TRUE(written) << written.error().message;
            // Given both end iterators, std::equal also fails when the lengths differ.
            EXPECT_TRUE(std::equal(written->begin(), written->end(), raw.begin(), raw.end()));
            EXPECT_EQ(*transaction_id(tx), read.txid);

            txids.push_back(read.txid);
            ++txs;
            // Each comparison adds 0 or 1, so these count transactions with the feature, not the
            // actions or joinsplits inside them.
            v5 += tx.version == 5;
            orchard += tx.orchard_action_count() > 0;
            joinsplits += tx.joinsplit_count() > 0;
        }
        // The computed root is held against two sources: the manifest's text here, and the field
        // parsed from the header below.
        EXPECT_EQ(chain::txid_hex(merkle_root(txids)), m["merkle_root"].get<std::string>());
        EXPECT_EQ(merkle_root(txids), block->header.merkle_root);
    }
    // The total shows that no block or transaction was skipped, and the counts below that version
    // 5, Orchard and joinsplits all occurred.
    EXPECT_EQ(txs, 72u);
    EXPECT_GT(v5, 0u);
    EXPECT_GT(orchard, 0u);
    EXPECT_GT(joinsplits, 0u);
}

TEST(RealTransactions, StandaloneParseRoundTripAndTxid)
{
    const auto all = txtest::real_transactions();
    ASSERT_FALSE(all.empty());
    for (const auto& t : all) {
        SCOPED_TRACE(t["description"].get<std::string>());
        const auto raw = unhex(t["raw_hex"]);
        auto read = read_transaction(raw, ConsensusBranch::Nu6);
        ASSERT_TRUE(read) << read.error().message;
        // The same id is checked in both byte orders, display order here and internal order below,
        // so a missing or doubled reversal fails one of them.
        EXPECT_EQ(chain::txid_hex(read->txid), t["txid"].get<std::string>());
        EXPECT_EQ(hex(read->txid), t["txid_internal_order"].get<std::string>());
        EXPECT_EQ(read->tx.orchard_action_count(), t["orchard_actions"].get<std::size_t>());
        auto written = write_transaction(read->tx);
        ASSERT_TRUE(written);
        EXPECT_EQ(*written, raw);
    }
}

TEST(Merkle, OddCountsPairTheLastNodeWithItself)
{
    // The leaves differ in their first byte, so a swapped or wrongly paired node would change the
    // root.
    Hash32 a{}, b{}, c{};
    a[0] = 1;
    b[0] = 2;
    c[0] = 3;
    // A single leaf is its own root and is not hashed with itself.
    EXPECT_EQ(merkle_root(std::vector<Hash32>{a}), a);
    const std::vector<Hash32> three{a, b, c};
    const std::vector<Hash32> four{a, b, c, c};
    // With three leaves, c is paired with itself, giving H(H(a, b), H(c, c)), the same tree as for
    // a, b, c, c.
    EXPECT_EQ(merkle_root(three), merkle_root(four));
    // An empty list gives the all-zero hash, not an error.
    EXPECT_EQ(merkle_root(std::vector<Hash32>{}), Hash32{});
}

TEST(Writer, RefusesWhatTheVersionCannotExpress)
{
    const auto rows = txtest::vector_rows("zcash-test-vectors/zip_0244.json");
    // A version 5 transaction with Sapling spends.
    std::optional<Transaction> with_spends;
    for (const auto& row : rows) {
        auto read = read_transaction(unhex(row["tx"]), ConsensusBranch::Nu6);
        ASSERT_TRUE(read);
        // Each match overwrites the one before, so the last row with spends is kept.
        if (read->tx.sapling_spend_count() >= 1) with_spends = read->tx;
    }
    ASSERT_TRUE(with_spends);

    // The change is a plain function pointer, which the lambdas convert to because they capture
    // nothing.
    struct Case {
        const char* name;
        void (*change)(Transaction&);
        const char* error;
    };
    const Case cases[] = {
        {"anchors differ",
         [](Transaction& t) {
             // Copies the first spend and flips one bit of the copy's anchor. The base transaction
             // has at least one spend, so two different anchors now exist where version 5 has room
             // for one.
             t.sapling->spends.push_back(t.sapling->spends[0]);
             t.sapling->spends.back().anchor[0] ^= 1;
         },
         "sapling spends do not share one anchor"},
        {"version 3", [](Transaction& t) { t.version = 3; }, "unsupported transaction version 3"},
        {"group id", [](Transaction& t) { t.version_group_id = V4_VERSION_GROUP_ID; }, "version 5 needs its version group id"},
        {"joinsplit in v5", [](Transaction& t) { t.sprout = SproutBundle{{JoinSplit{}}, {}, {}}; }, "version 5 cannot carry joinsplits"},
        {"balance", [](Transaction& t) { t.sapling->value_balance = INT64_MIN; }, "sapling value balance out of range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh copy, so one change cannot cause the refusal expected of
        // the next.
        Transaction tx = *with_spends;
        c.change(tx);
        auto written = write_transaction(tx);
        ASSERT_FALSE(written);
        // The exact message is compared, which shows that the writer refused because of this
        // change and not for some other reason.
        EXPECT_EQ(written.error().message, c.error);
    }
}
