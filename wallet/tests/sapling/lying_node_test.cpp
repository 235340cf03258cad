// Whole sync passes against a node that lies about single answers of a real
// regression-test chain: blocks that do not follow the block before them, a
// transaction changed inside a block or listed twice, and tree states of an
// earlier height. Each lie ends the pass with the node's error, leaves
// nothing unchecked in the wallet, and the wallet syncs in full once the node
// answers honestly. A reorganisation while the node answers a batch is no
// lie: the pass ends as at a fork, and the next one follows the new chain.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>

#include <nlohmann/json.hpp>

#include "chain_protocol/src/value/txid.hpp"
#include "protocol/src/ecdsa/secp256k1.hpp"
#include "protocol/src/hash/sha2.hpp"
#include "protocol/src/script/script.hpp"
#include "protocol/src/transaction/block.hpp"
#include "protocol/src/transaction/builder.hpp"
#include "tools/regtest_node/src/block_builder.hpp"
#include "wallet/src/keys/transparent.hpp"
#include "wallet/src/sapling/scan_state.hpp"
#include "wallet/src/wallet/addresses.hpp"
#include "wallet/src/wallet/balances.hpp"
#include "wallet/src/wallet/rescan.hpp"
#include "wallet/src/wallet/sync.hpp"
#include "wallet/tests/support/fixtures.hpp"
#include "wallet/tests/support/relay_node.hpp"

namespace wallet {
namespace {

using testnode::MethodAnswer;

constexpr std::uint64_t FIRST_NOTE = 40'000;
constexpr std::uint64_t SECOND_NOTE = 2'000;
constexpr std::uint32_t FIRST_PAYMENT = 26;  // the block of the first note
constexpr std::uint32_t TIP = 80;

class LyingNode : public wallet_tests::ScratchWalletTest {
protected:
    void SetUp() override
    {
        ScratchWalletTest::SetUp();
        auto started = regtest::testing::start_node({});
        ASSERT_TRUE(started) << started.error();
        m_node = std::move(*started);
        wallet_tests::relay_to(m_front, *m_node);
    }

    // Foreign outputs in every block, so that no two heights share a tree,
    // and two notes of the wallet's: blocks 1 to TIP.
    void mine_chain(const Wallet& w)
    {
        const std::string to = current_shielded_address(w)->address;
        control("regtest_mineforeign", {FIRST_PAYMENT - 1, 3});
        control("regtest_paysapling", {to, FIRST_NOTE, "first"});
        control("regtest_mineforeign", {30, 3});
        control("regtest_paysapling", {to, SECOND_NOTE, "second"});
        control("regtest_mineforeign", {TIP - FIRST_PAYMENT - 31, 3});
        ASSERT_EQ(control("getblockcount", nlohmann::json::array()), TIP);
    }

    nlohmann::json control(const std::string& method, const nlohmann::json& params)
    {
        auto answer = m_node->call(method, params);
        EXPECT_TRUE(answer) << method << ": " << answer.error().message;
        return answer ? *answer : nlohmann::json();
    }

    Wallet restore(std::uint32_t birthday)
    {
        RpcConfig config{m_front.url(), std::nullopt, 30, RpcMode::OwnNode};
        auto w = restore_from_phrase(m_path, wallet_tests::TEST_PASSPHRASE, wallet_tests::TEST_PHRASE,
                                     chain::Network::Regtest, config, birthday);
        EXPECT_TRUE(w) << w.error().display();
        return std::move(*w);
    }

    std::expected<SyncOutcome, WalletError> one_pass(Wallet& w)
    {
        auto plan = prepare_sync(w);
        if (!plan) return std::unexpected(plan.error());
        return apply_sync_results(w, fetch_sync_data(std::move(*plan), std::chrono::seconds(30)));
    }

    // Back on the honest node: one pass reaches the tip, the wallet's tree
    // is the node's, both notes are found and every witness leads to the
    // node's root, so both notes can be spent.
    void expect_full_sync_when_honest(Wallet& w)
    {
        wallet_tests::relay_to(m_front, *m_node);
        auto pass = one_pass(w);
        ASSERT_TRUE(pass) << pass.error().display();
        EXPECT_TRUE(pass->caught_up);
        ASSERT_TRUE(w.data.sapling && w.data.sapling->tip);
        const ScanPoint& tip = *w.data.sapling->tip;
        EXPECT_EQ(tip.height, TIP);
        const auto node_state = control("z_gettreestate", {std::to_string(TIP)});
        auto node_tree = tree_from_hex(node_state["sapling"]["commitments"]["finalState"].get<std::string>());
        auto tree = tree_from_hex(tip.tree);
        ASSERT_TRUE(node_tree && tree);
        EXPECT_EQ(tree->root(), node_tree->root());
        ASSERT_EQ(tip.notes.size(), 2u);
        for (const NoteRec& note : tip.notes) {
            auto witness = witness_from_record(note);
            ASSERT_TRUE(witness) << witness.error().display();
            EXPECT_EQ(witness->root(), node_tree->root());
        }
        EXPECT_EQ(compute_balances(w).shielded, FIRST_NOTE + SECOND_NOTE);
    }

    std::unique_ptr<regtest::testing::TestNode> m_node;
    testnode::TestNode m_front;
};

TEST_F(LyingNode, BlocksThatDoNotFollowTheirPredecessorEndEveryPassWithTheNodesError)
{
    Wallet w = restore(1);
    mine_chain(w);
    // From height 60 on, getblock answers the bytes of the next block.
    m_front.on("getblock", [this](const nlohmann::json& params) {
        const auto height = std::stoul(params.at(0).get<std::string>());
        if (params.at(1) != 0 || height < 60) return wallet_tests::honest(*m_node, "getblock", params);
        return wallet_tests::honest(*m_node, "getblock", {std::to_string(height + 1), 0});
    });

    // The first pass meets the lie inside a batch (59 and 60 came together),
    // the second at the start of its first batch: both end with the error
    // and keep the blocks before it, which did follow each other.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        auto result = one_pass(w);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind(), WalletErrorKind::Internal);
        EXPECT_EQ(result.error().display(), "internal error: getblock 60: does not follow block 59");
        ASSERT_TRUE(w.data.sapling->tip);
        EXPECT_EQ(w.data.sapling->tip->height, 59u);
    }
    expect_full_sync_when_honest(w);
}

TEST_F(LyingNode, ATransactionChangedInsideABlockIsTheNodesError)
{
    Wallet w = restore(1);
    mine_chain(w);
    // One byte of the note's ciphertext flipped: the block still reads, but
    // the wallet could no longer open its note.
    m_front.on("getblock", [this](const nlohmann::json& params) {
        auto answer = wallet_tests::honest(*m_node, "getblock", params);
        if (params.at(0) != std::to_string(FIRST_PAYMENT) || params.at(1) != 0) return answer;
        auto bytes = *chain::from_hex(answer.result.get<std::string>());
        auto block = protocol::tx::read_block(bytes, chain::ConsensusBranch::Nu6);
        EXPECT_TRUE(block);
        const auto& cipher = block->transactions.at(0).tx.sapling->outputs.at(0).enc_ciphertext;
        auto at = std::search(bytes.begin(), bytes.end(), cipher.begin(), cipher.end());
        EXPECT_NE(at, bytes.end());
        at[100] ^= 0x01;
        return MethodAnswer::ok(chain::to_hex(bytes));
    });

    auto result = one_pass(w);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().display(), "internal error: getblock 26: merkle root mismatch");
    EXPECT_EQ(w.data.sapling->tip->height, FIRST_PAYMENT - 1);
    EXPECT_EQ(compute_balances(w).shielded, 0u);
    expect_full_sync_when_honest(w);
}

TEST_F(LyingNode, ATreeStateOfAnEarlierHeightEndsThePassBeforeItIsStored)
{
    struct Case {
        std::uint32_t lies_from;  // heights from which the tree of three blocks earlier is answered
        std::uint32_t error_at;
        std::optional<std::uint32_t> kept;  // the tip that stays, if any
    };
    // With a birthday of 21 the first checkpoint is the tree after block 20;
    // the batches are 21-40, 41-60 and 61-80, and the blocks from 60 on are
    // checkpointed. A batch is held against the node's tree after its last
    // block.
    for (const Case c : {Case{3, 20, std::nullopt}, Case{21, 40, 20}, Case{61, 80, 60}}) {
        SCOPED_TRACE(c.lies_from);
        wallet_tests::relay_to(m_front, *m_node);
        if (c.lies_from == 3) mine_chain(restore(1));
        std::filesystem::remove(m_path);
        Wallet w = restore(21);
        m_front.on("z_gettreestate", [this, c](const nlohmann::json& params) {
            const auto height = std::stoul(params.at(0).get<std::string>());
            if (height < c.lies_from) return wallet_tests::honest(*m_node, "z_gettreestate", params);
            return wallet_tests::honest(*m_node, "z_gettreestate", {std::to_string(height - 3)});
        });

        auto result = one_pass(w);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind(), WalletErrorKind::Internal);
        const auto honest_state = control("z_gettreestate", {std::to_string(c.error_at - 3)});
        auto lie = tree_from_hex(honest_state["sapling"]["commitments"]["finalState"].get<std::string>());
        ASSERT_TRUE(lie);
        const std::string root = c.kept ? chain::txid_hex(lie->root())
                                        : control("getblock", {std::to_string(c.error_at), 1})["finalsaplingroot"].get<std::string>();
        // The wallet's own tree agrees with the node's: the node's error,
        // with no word of a rescan.
        EXPECT_EQ(result.error().text(), "tree root mismatch at " + std::to_string(c.error_at) + ": node " + root);
        // Nothing of the lie is kept: no checkpoint of the batch it came with.
        EXPECT_EQ(w.data.sapling->tip.has_value(), c.kept.has_value());
        if (c.kept) {
            EXPECT_EQ(w.data.sapling->tip->height, *c.kept);
            for (const ScanPoint& point : w.data.sapling->history) EXPECT_LT(point.height, *c.kept);
        }
        expect_full_sync_when_honest(w);
    }
}

TEST_F(LyingNode, ARestoreAsksTheTreeStateOncePerBatch)
{
    Wallet w = restore(1);
    mine_chain(w);
    m_front.clear_requests();
    auto pass = one_pass(w);
    ASSERT_TRUE(pass) << pass.error().display();
    EXPECT_TRUE(pass->caught_up);
    // The first checkpoint's tree and block root, then blocks 1 to 80 in the
    // batches 1-20, 21-40, 41-60 and 61-80, each with the tree after its
    // last block.
    EXPECT_EQ(m_front.method_count("getblock"), 1u + TIP);
    EXPECT_EQ(m_front.method_count("z_gettreestate"), 1u + 4u);
    EXPECT_EQ(w.data.sapling->tip->height, TIP);
    EXPECT_EQ(compute_balances(w).shielded, FIRST_NOTE + SECOND_NOTE);
}

TEST_F(LyingNode, AReorganisationWhileTheNodeAnswersABatchIsAFork)
{
    // Blocks 45 to 80 are replaced by blocks without the wallet's second
    // note, just before the node answers the first call of the given method
    // for a height of 50 or above: after block 49, or after the batch's
    // blocks, so that the batch holds blocks of both chains or blocks and a
    // tree of different chains.
    for (const char* method : {"getblock", "z_gettreestate"}) {
        SCOPED_TRACE(method);
        auto started = regtest::testing::start_node({});
        ASSERT_TRUE(started) << started.error();
        m_node = std::move(*started);
        wallet_tests::relay_to(m_front, *m_node);
        std::filesystem::remove(m_path);
        Wallet w = restore(1);
        mine_chain(w);
        const std::string elsewhere = encode_t_address(chain::Network::Regtest, PubkeyHash{});
        auto reorganised = std::make_shared<std::atomic<bool>>(false);
        m_front.on(method, [this, method, elsewhere, reorganised](const nlohmann::json& params) {
            const auto height = std::stoul(params.at(0).get<std::string>());
            const bool raw_block = std::string(method) != "getblock" || params.at(1) == 0;
            if (raw_block && height >= 50 && !reorganised->exchange(true)) {
                EXPECT_TRUE(m_node->call("regtest_reorg", {TIP - 44, TIP - 44, elsewhere}));
            }
            return wallet_tests::honest(*m_node, method, params);
        });

        auto forked = one_pass(w);
        ASSERT_TRUE(forked) << forked.error().display();
        EXPECT_TRUE(reorganised->load());
        EXPECT_FALSE(forked->caught_up);
        ASSERT_TRUE(w.data.sapling->tip);
        EXPECT_EQ(w.data.sapling->tip->height, 40u);  // the batch before
        // The fork is reported, above the last block scanned.
        EXPECT_EQ(w.sync_memory.fork_claim, (ForkClaim{41, w.data.sapling->tip->block_hash}));

        // The next pass follows the new chain to its tip.
        auto pass = one_pass(w);
        ASSERT_TRUE(pass) << pass.error().display();
        EXPECT_TRUE(pass->caught_up);
        EXPECT_EQ(w.data.sapling->tip->height, TIP);
        EXPECT_EQ(w.data.sapling->tip->block_hash, control("getblockhash", {TIP}).get<std::string>());
        const auto node_state = control("z_gettreestate", {std::to_string(TIP)});
        auto node_tree = tree_from_hex(node_state["sapling"]["commitments"]["finalState"].get<std::string>());
        auto tree = tree_from_hex(w.data.sapling->tip->tree);
        ASSERT_TRUE(node_tree && tree);
        EXPECT_EQ(tree->root(), node_tree->root());
        EXPECT_EQ(compute_balances(w).shielded, FIRST_NOTE);
        EXPECT_FALSE(w.sync_memory.fork_claim);
    }
}

TEST_F(LyingNode, ATreeForkClaimedAgainstTheSameBlockIsTheNodesError)
{
    Wallet w = restore(1);
    mine_chain(w);
    // For block 60 the node states the tree of block 57, with its hash, and
    // names another block 60 when asked: a fork, as far as one pass can tell.
    m_front.on("z_gettreestate", [this](const nlohmann::json& params) {
        if (params.at(0) != "60") return wallet_tests::honest(*m_node, "z_gettreestate", params);
        return wallet_tests::honest(*m_node, "z_gettreestate", {"57"});
    });
    m_front.on("getblockhash", [this](const nlohmann::json& params) {
        if (params.at(0) != 60) return wallet_tests::honest(*m_node, "getblockhash", params);
        return MethodAnswer::ok(std::string(64, '7'));
    });
    auto first = one_pass(w);
    ASSERT_TRUE(first) << first.error().display();
    EXPECT_EQ(w.data.sapling->tip->height, 40u);
    EXPECT_EQ(w.sync_memory.fork_claim, (ForkClaim{41, w.data.sapling->tip->block_hash}));

    // The same fork against the same block once more: the node's error.
    auto again = one_pass(w);
    ASSERT_FALSE(again.has_value());
    const auto lie = control("z_gettreestate", {"57"});
    EXPECT_EQ(again.error().text(),
              "tree root mismatch at 60: node " + lie["sapling"]["commitments"]["finalRoot"].get<std::string>());
    EXPECT_EQ(w.data.sapling->tip->height, 40u);
    expect_full_sync_when_honest(w);
}

TEST_F(LyingNode, AStoredTreeThatTheNodesChainDoesNotHoldNamesRescan)
{
    Wallet w = restore(21);
    mine_chain(w);
    // A node whose chain ends at 20 and that states, for block 20, the tree
    // of block 17 both as its tree state and as the block's Sapling root:
    // the wallet takes it as its first checkpoint.
    m_front.on("getblockchaininfo", [this](const nlohmann::json& params) {
        auto answer = wallet_tests::honest(*m_node, "getblockchaininfo", params);
        answer.result["blocks"] = 20;
        return answer;
    });
    m_front.on("z_gettreestate", [this](const nlohmann::json& params) {
        if (params.at(0) != "20") return wallet_tests::honest(*m_node, "z_gettreestate", params);
        auto answer = wallet_tests::honest(*m_node, "z_gettreestate", {"17"});
        answer.result["hash"] = control("getblockhash", {20});
        answer.result["height"] = 20;
        return answer;
    });
    m_front.on("getblock", [this](const nlohmann::json& params) {
        auto answer = wallet_tests::honest(*m_node, "getblock", params);
        if (params.at(0) == "20" && params.at(1) == 1)
            answer.result["finalsaplingroot"] = control("getblock", {"17", 1})["finalsaplingroot"];
        return answer;
    });
    auto lied = one_pass(w);
    ASSERT_TRUE(lied) << lied.error().display();
    ASSERT_TRUE(w.data.sapling->tip);
    EXPECT_EQ(w.data.sapling->tip->height, 20u);

    // Back on the honest node, every pass says that only a rescan helps.
    wallet_tests::relay_to(m_front, *m_node);
    const std::string root = control("getblock", {"20", 1})["finalsaplingroot"].get<std::string>();
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        auto result = one_pass(w);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind(), WalletErrorKind::Internal);
        EXPECT_EQ(result.error().text(), "tree root mismatch at 20: node " + root + "; rescan from the birthday");
        EXPECT_EQ(w.data.sapling->tip->height, 20u);
    }
    ASSERT_TRUE(reset_sapling_scan(w, std::nullopt));
    expect_full_sync_when_honest(w);
}

TEST_F(LyingNode, ABlockThatListsATransactionTwiceIsTheNodesError)
{
    Wallet w = restore(1);
    // Block 103 holds a coinbase and two payments of a key that is not the
    // wallet's, from the coinbases of blocks 1 and 2.
    std::array<std::uint8_t, 32> secret{};
    secret.fill(7);
    const auto pub = protocol::secp256k1::compressed_pubkey(protocol::secp256k1::Context(), secret);
    ASSERT_TRUE(pub);
    const auto key_hash = protocol::hash::hash160(*pub);
    const auto script = protocol::script::p2pkh_script(key_hash);
    const std::string address = encode_t_address(chain::Network::Regtest, PubkeyHash{key_hash});
    const auto mined = control("generatetoaddress", {102, address});
    for (std::size_t i = 0; i < 2; ++i) {
        const auto block = control("getblock", {mined.at(i), 1});
        const protocol::tx::OutPoint from{*chain::txid_from_hex(block["tx"][0].get<std::string>()), 0};
        protocol::tx::TransparentBuilder builder(chain::ConsensusBranch::Nu6, 0);
        ASSERT_TRUE(builder.add_p2pkh_input(from, regtest::BLOCK_SUBSIDY, secret));
        ASSERT_TRUE(builder.add_output(script, regtest::BLOCK_SUBSIDY - 10'000));
        auto payment = builder.build();
        ASSERT_TRUE(payment);
        control("sendrawtransaction", {chain::to_hex(payment->bytes)});
    }
    control("generatetoaddress", {1, address});
    ASSERT_EQ(control("getblock", {"103", 1})["tx"].size(), 3u);

    // Its last transaction listed once more: the header, and so the Merkle
    // root, stay as they were.
    m_front.on("getblock", [this](const nlohmann::json& params) {
        auto answer = wallet_tests::honest(*m_node, "getblock", params);
        if (params.at(0) != "103" || params.at(1) != 0) return answer;
        auto bytes = *chain::from_hex(answer.result.get<std::string>());
        auto block = protocol::tx::read_block(bytes, chain::ConsensusBranch::Nu6);
        EXPECT_TRUE(block);
        const std::size_t last = block->transactions.back().size;
        std::size_t listed = 0;
        for (const auto& tx : block->transactions) listed += tx.size;
        const std::size_t count_at = bytes.size() - listed - 1;
        EXPECT_EQ(bytes[count_at], 3);
        bytes[count_at] = 4;
        bytes.insert(bytes.end(), bytes.end() - static_cast<std::ptrdiff_t>(last), bytes.end());
        return MethodAnswer::ok(chain::to_hex(bytes));
    });

    auto result = one_pass(w);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), WalletErrorKind::Internal);
    EXPECT_EQ(result.error().text(), "getblock 103: duplicate transaction");
    EXPECT_EQ(w.data.sapling->tip->height, 102u);

    wallet_tests::relay_to(m_front, *m_node);
    auto honest = one_pass(w);
    ASSERT_TRUE(honest) << honest.error().display();
    EXPECT_TRUE(honest->caught_up);
    EXPECT_EQ(w.data.sapling->tip->height, 103u);
}

}  // namespace
}  // namespace wallet
