// The scan gives the same state whatever the number of threads it works
// with: real mainnet blocks and a regression-test chain with the wallet's
// notes of both scopes, a spend of two of them, many foreign outputs and a
// reorganisation, scanned with one thread and with several, block by block
// and batch by batch.

#include <gtest/gtest.h>

#include <array>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "chain_protocol/src/value/txid.hpp"
#include "protocol/src/parallel/thread_pool.hpp"
#include "protocol/src/sapling/address_encoding.hpp"
#include "protocol/src/sapling/zip32.hpp"
#include "tests/support/testdata.hpp"
#include "tools/regtest_node/testing/regtest_testing.hpp"
#include "tools/regtest_node/testing/sapling_spends.hpp"
#include "wallet/src/keys/sapling.hpp"
#include "wallet/src/keys/transparent.hpp"
#include "wallet/src/sapling/block_scan.hpp"
#include "wallet/src/sapling/sync_step.hpp"

namespace wallet {
namespace {

namespace ps = protocol::sapling;
using protocol::parallel::ThreadPool;

RawBlock real_block(std::uint32_t height)
{
    std::string text = testsupport::read_testdata("chain/blocks/block-main-" + std::to_string(height / 1000000) + "-" +
                                                  std::to_string(height / 1000 % 1000) + "-" +
                                                  std::to_string(height % 1000) + ".txt");
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return RawBlock{height, testsupport::from_hex(text)};
}

// What a scan leaves behind, to compare whole.
struct Scanned {
    ScanWork work;
    SaplingState state = SaplingState::create(1);
    std::uint64_t new_notes = 0;
    std::uint32_t progress = 0;
};

void expect_same(const Scanned& a, const Scanned& b)
{
    EXPECT_EQ(a.work.tree.serialize(), b.work.tree.serialize());
    ASSERT_EQ(a.work.witnesses.size(), b.work.witnesses.size());
    for (std::size_t i = 0; i < a.work.witnesses.size(); ++i) {
        ASSERT_EQ(a.work.witnesses[i].has_value(), b.work.witnesses[i].has_value());
        if (a.work.witnesses[i]) {
            EXPECT_EQ(a.work.witnesses[i]->serialize(), b.work.witnesses[i]->serialize());
        }
    }
    EXPECT_EQ(a.work.notes, b.work.notes);
    EXPECT_EQ(a.work.new_txs, b.work.new_txs);
    EXPECT_EQ(a.work.height, b.work.height);
    EXPECT_EQ(a.work.block_hash, b.work.block_hash);
    EXPECT_EQ(a.work.checkpoint_height, b.work.checkpoint_height);
    EXPECT_EQ(a.state, b.state);
    EXPECT_EQ(a.new_notes, b.new_notes);
    EXPECT_EQ(a.progress, b.progress);
}

TEST(ScanThreads, RealBlocksGiveOneStateWithOneThreadSeveralAndBlockByBlock)
{
    const ScanKeys keys = ScanKeys::prepare(sapling_account_key(chain::Network::Mainnet, std::array<std::uint8_t, 64>{})
                                                .viewing_key);
    for (const std::vector<std::uint32_t>& heights :
         {std::vector<std::uint32_t>{419200, 419201, 419202}, std::vector<std::uint32_t>{1687106, 1687107, 1687108}}) {
        SCOPED_TRACE(heights.front());
        std::vector<RawBlock> raws;
        for (const std::uint32_t h : heights) raws.push_back(real_block(h));
        const auto first = parse_block(raws.front().bytes);
        ASSERT_TRUE(first);

        // Three notes of the wallet's before the blocks, so that three
        // witnesses follow the tree through them.
        ScanWork start;
        start.block_hash = first->prev_hash;
        start.height = heights.front() - 1;
        for (std::uint8_t i = 1; i <= 3; ++i) {
            ps::MerkleNode leaf{};
            leaf[0] = i;
            ASSERT_TRUE(start.tree.append(leaf));
            for (auto& w : start.witnesses) ASSERT_TRUE(w->append(leaf));
            NoteRec note;
            note.nullifier = std::string(63, '0') + static_cast<char>('0' + i);
            start.notes.push_back(note);
            start.witnesses.push_back(ps::IncrementalWitness::for_newest_leaf(start.tree));
        }

        Scanned by_block{start};
        for (RawBlock& raw : raws) {
            auto block = parse_block(raw.bytes);
            ASSERT_TRUE(block);
            ASSERT_TRUE(scan_block(by_block.work, *block, raw.height, chain::Network::Mainnet, keys,
                                   by_block.new_notes));
            save_checkpoint(by_block.work, by_block.state);
            by_block.progress = raw.height;
            raw.tree = by_block.work.tree;  // what a node of this chain would state
        }
        for (const std::size_t threads : {1, 4}) {
            SCOPED_TRACE(threads);
            ThreadPool pool(threads);
            Scanned batched{start};
            ScanProgress progress;
            auto channel = make_block_channel();
            ASSERT_TRUE(channel.sender.send(raws));
            { BlockSender gone = std::move(channel.sender); }
            ScanRun run;
            run.network = chain::Network::Mainnet;
            run.keys = &keys;
            run.new_notes = &batched.new_notes;
            run.progress = &progress;
            run.state = &batched.state;
            run.node_tip = heights.back();
            run.pool = &pool;
            ASSERT_TRUE(scan_blocks(channel.receiver, batched.work, run));
            batched.progress = progress.load_scanned();
            expect_same(batched, by_block);
        }
        EXPECT_EQ(by_block.work.witnesses[0]->root(), by_block.work.tree.root());
    }
}

ps::ExtendedSpendingKey account(std::uint8_t tag)
{
    std::array<std::uint8_t, 32> seed{};
    seed.fill(tag);
    const std::uint32_t path[] = {32 | ps::HARDENED, 1 | ps::HARDENED, 0 | ps::HARDENED};
    return ps::ExtendedSpendingKey::master(seed).derive_path(path);
}

std::string address_text(const ps::PaymentAddress& address)
{
    return ps::encode_payment_address(chain::network_params(chain::Network::Regtest).sapling_hrp, address);
}

TEST(ScanThreads, RegtestChainWithNotesSpendsAndAReorganisationGivesOneState)
{
    auto started = regtest::testing::start_node({});
    ASSERT_TRUE(started) << started.error();
    regtest::testing::TestNode& node = **started;
    const auto call = [&](const std::string& method, const nlohmann::json& params) {
        auto answer = node.call(method, params);
        EXPECT_TRUE(answer) << method << ": " << answer.error().message;
        return answer ? *answer : nlohmann::json();
    };
    const std::string stranger = encode_t_address(chain::Network::Regtest, PubkeyHash{});
    const ps::ExtendedSpendingKey owner = account(41);
    const ps::DiversifiableFullViewingKey key = owner.to_diversifiable_full_viewing_key();
    const std::string external = address_text(key.default_address().second);
    const std::string internal = address_text(key.derive_internal().default_address().second);

    // Two notes spent by one transaction (paying a stranger, change back),
    // foreign outputs around them, and notes of both scopes after.
    const auto payee = account(42).to_diversifiable_full_viewing_key().default_address().second;
    auto spend = regtest::testing::pay_and_spend(node, owner, {100'000'000, 200'000'000}, payee, 250'000'000);
    ASSERT_TRUE(spend) << spend.error();
    call("regtest_mineforeign", {3, 40});
    call("sendrawtransaction", {chain::to_hex(spend->bytes)});
    call("generatetoaddress", {1, stranger});
    call("regtest_paysapling", {internal, 7'000, "to the internal address"});
    call("regtest_mineforeign", {2, 30});
    call("regtest_paysapling", {external, 9'000, "late"});
    call("generatetoaddress", {2, stranger});

    auto client = RpcClient::create(RpcConfig{node.url(), std::nullopt, 30, RpcMode::Custom});
    ASSERT_TRUE(client);
    struct Run {
        SaplingState state = SaplingState::create(1);
        ScanProgress progress;
        std::vector<SyncStepResult> results;
    };
    ThreadPool one(1), four(4);
    std::array<Run, 2> runs;
    const auto step_all = [&] {
        const std::uint32_t tip = call("getblockcount", nlohmann::json::array()).get<std::uint32_t>();
        ThreadPool* pools[] = {&one, &four};
        for (std::size_t i = 0; i < runs.size(); ++i) {
            auto step = sync_sapling_step(runs[i].state, chain::Network::Regtest, key, *client, tip,
                                          runs[i].progress, std::nullopt, {}, pools[i]);
            ASSERT_TRUE(step) << step.error().display();
            runs[i].results.push_back(*step);
        }
        EXPECT_EQ(runs[0].results, runs[1].results);
        EXPECT_EQ(runs[0].state, runs[1].state);
        EXPECT_EQ(runs[0].progress.load_scanned(), runs[1].progress.load_scanned());
        // The tree is the node's, and every live witness leads to its root.
        auto tree = tree_from_hex(runs[1].state.tip->tree);
        ASSERT_TRUE(tree);
        const auto node_state = call("z_gettreestate", {std::to_string(tip)});
        const auto node_tree =
            tree_from_hex(node_state.at("sapling").at("commitments").at("finalState").get<std::string>());
        ASSERT_TRUE(node_tree);
        EXPECT_EQ(tree->root(), node_tree->root());
        for (const NoteRec& note : runs[1].state.tip->notes) {
            if (note.spent_in) continue;
            auto witness = witness_from_record(note);
            ASSERT_TRUE(witness);
            EXPECT_EQ(witness->root(), tree->root());
        }
    };
    step_all();
    const auto& notes = runs[1].state.tip->notes;
    ASSERT_EQ(notes.size(), 5u);  // two spent, the change, the internal note, the late one
    EXPECT_EQ(std::count_if(notes.begin(), notes.end(), [](const NoteRec& n) { return n.spent_in.has_value(); }), 2);
    EXPECT_EQ(std::count_if(notes.begin(), notes.end(), [](const NoteRec& n) { return n.internal; }), 1);

    // The newest three blocks (the late note among them) replaced by four
    // others with foreign outputs and a new note.
    call("regtest_reorg", {3, 4, stranger, true});
    call("regtest_paysapling", {external, 11'000, "after the reorganisation"});
    call("regtest_mineforeign", {1, 25});
    step_all();
    ASSERT_TRUE(runs[1].results.back().reorg_from);
    EXPECT_GE(runs[1].state.tip->notes.size(), 5u);
}

}  // namespace
}  // namespace wallet
