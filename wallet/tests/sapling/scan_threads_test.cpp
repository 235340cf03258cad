// The scan gives the same state whatever the number of threads it works
// with: real mainnet blocks and a regression-test chain with the wallet's
// notes of both scopes, a spend of two of them, many foreign outputs and a
// reorganisation, scanned with one thread and with several, block by block
// and batch by batch.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <new>
#include <optional>
#include <span>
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
        for (const RawBlock& raw : raws) {
            auto block = parse_block(raw.bytes);
            ASSERT_TRUE(block);
            ASSERT_TRUE(scan_block(by_block.work, *block, raw.height, chain::Network::Mainnet, keys,
                                   by_block.new_notes));
            save_checkpoint(by_block.work, by_block.state);
            by_block.progress = raw.height;
        }
        // The tree after the last block, as a node of this chain states it.
        const NodeTreeState node_tree{heights.back(), std::nullopt, by_block.work.tree};
        for (const std::size_t threads : {1, 4}) {
            SCOPED_TRACE(threads);
            ThreadPool pool(threads);
            Scanned batched{start};
            ScanProgress progress;
            auto channel = make_block_channel();
            ASSERT_TRUE(channel.sender.send(BlockBatch{raws, node_tree}));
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

// A regtest node with a chain for the account of account(41): two notes
// spent by one transaction (paying a stranger, change back), foreign outputs
// around them, and notes of both scopes after.
struct NotesChain {
    std::unique_ptr<regtest::testing::TestNode> node;
    ps::ExtendedSpendingKey owner = account(41);
    ps::DiversifiableFullViewingKey key = owner.to_diversifiable_full_viewing_key();
    std::string stranger = encode_t_address(chain::Network::Regtest, PubkeyHash{});
    std::string external = address_text(key.default_address().second);
    std::string internal = address_text(key.derive_internal().default_address().second);

    nlohmann::json call(const std::string& method, const nlohmann::json& params)
    {
        auto answer = node->call(method, params);
        EXPECT_TRUE(answer) << method << ": " << answer.error().message;
        return answer ? *answer : nlohmann::json();
    }
    std::uint32_t tip() { return call("getblockcount", nlohmann::json::array()).get<std::uint32_t>(); }
};

std::expected<NotesChain, std::string> notes_chain()
{
    NotesChain made;
    auto started = regtest::testing::start_node({});
    if (!started) return std::unexpected(started.error());
    made.node = std::move(*started);
    const auto payee = account(42).to_diversifiable_full_viewing_key().default_address().second;
    auto spend = regtest::testing::pay_and_spend(*made.node, made.owner, {100'000'000, 200'000'000}, payee, 250'000'000);
    if (!spend) return std::unexpected(spend.error());
    made.call("regtest_mineforeign", {3, 40});
    made.call("sendrawtransaction", {chain::to_hex(spend->bytes)});
    made.call("generatetoaddress", {1, made.stranger});
    made.call("regtest_paysapling", {made.internal, 7'000, "to the internal address"});
    made.call("regtest_mineforeign", {2, 30});
    made.call("regtest_paysapling", {made.external, 9'000, "late"});
    made.call("generatetoaddress", {2, made.stranger});
    return made;
}

TEST(ScanThreads, RegtestChainWithNotesSpendsAndAReorganisationGivesOneState)
{
    auto made = notes_chain();
    ASSERT_TRUE(made) << made.error();
    regtest::testing::TestNode& node = *made->node;
    const auto call = [&](const std::string& method, const nlohmann::json& params) { return made->call(method, params); };
    const std::string& stranger = made->stranger;
    const std::string& external = made->external;
    const ps::DiversifiableFullViewingKey& key = made->key;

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

// Trial decryption as a processor without the eight-lane code runs it: the
// key agreements one epk at a time.
std::vector<std::vector<std::optional<ps::DecryptedNote>>> one_epk_at_a_time(
    std::span<const ps::PreparedIncomingViewingKey* const> ivks, std::span<const ps::OutputView> outputs)
{
    return ps::try_note_decryption(ivks, outputs, ps::Zip212::Enforced, ps::Lanes::Never);
}

TEST(ScanThreads, LanesAndOneEpkAtATimeGiveOneWholeScan)
{
    auto made = notes_chain();
    ASSERT_TRUE(made) << made.error();
    // A second batch of blocks with many outputs, and a note in it.
    made->call("regtest_mineforeign", {20, 9});
    made->call("regtest_paysapling", {made->external, 13'000, "second batch"});
    auto client = RpcClient::create(RpcConfig{made->node->url(), std::nullopt, 30, RpcMode::Custom});
    ASSERT_TRUE(client);
    const std::uint32_t tip = made->tip();

    ThreadPool pool(4);
    SaplingState lanes = SaplingState::create(1), one_by_one = SaplingState::create(1);
    ScanProgress progress;
    auto by_lanes = sync_sapling_step(lanes, chain::Network::Regtest, made->key, *client, tip, progress,
                                      std::nullopt, {}, &pool);
    auto by_one = sync_sapling_step(one_by_one, chain::Network::Regtest, made->key, *client, tip, progress,
                                    std::nullopt, {}, &pool, one_epk_at_a_time);
    ASSERT_TRUE(by_lanes) << by_lanes.error().display();
    ASSERT_TRUE(by_one) << by_one.error().display();
    EXPECT_EQ(*by_lanes, *by_one);
    EXPECT_EQ(by_lanes->new_notes, 6u);
    EXPECT_EQ(lanes, one_by_one);
}

TEST(ScanThreads, AFailedDecryptionTaskFailsThePassAndTheNextPassSkipsNothing)
{
    auto made = notes_chain();
    ASSERT_TRUE(made) << made.error();
    made->call("regtest_mineforeign", {20, 9});
    made->call("regtest_paysapling", {made->external, 13'000, "second batch"});
    made->call("regtest_mineforeign", {2, 9});
    auto client = RpcClient::create(RpcConfig{made->node->url(), std::nullopt, 30, RpcMode::Custom});
    ASSERT_TRUE(client);
    const std::uint32_t tip = made->tip();
    const std::uint32_t failing = tip - 2;  // the block of the last note, in the second batch
    ASSERT_GT(failing, BLOCK_BATCH);

    ThreadPool pool(4);
    ScanProgress progress;
    SaplingState clean = SaplingState::create(1);
    ASSERT_TRUE(sync_sapling_step(clean, chain::Network::Regtest, made->key, *client, tip, progress, std::nullopt, {},
                                  &pool));

    // The task that decrypts the note's output fails as a task can (out of
    // memory, say): the step fails as a whole, so the engine installs none
    // of it, and its copy holds no checkpoint from that block on.
    auto block = parse_block(*chain::from_hex(made->call("getblock", {std::to_string(failing), 0}).get<std::string>()));
    ASSERT_TRUE(block);
    const ps::Bytes32 note_epk = block->txs.at(0).tx.sapling->outputs.at(0).ephemeral_key;
    std::atomic<int> failed = 0;
    TrialDecryption failing_task = [&](std::span<const ps::PreparedIncomingViewingKey* const> ivks,
                                       std::span<const ps::OutputView> outputs) {
        for (const ps::OutputView& output : outputs)
            if (output.epk == note_epk) {
                ++failed;
                throw std::bad_alloc();
            }
        return ps::try_note_decryption(ivks, outputs, ps::Zip212::Enforced);
    };
    SaplingState copy = SaplingState::create(1);
    EXPECT_THROW((void)sync_sapling_step(copy, chain::Network::Regtest, made->key, *client, tip, progress,
                                         std::nullopt, {}, &pool, failing_task),
                 std::bad_alloc);
    EXPECT_EQ(failed, 1);
    ASSERT_TRUE(copy.tip);
    EXPECT_LT(copy.tip->height, failing);
    for (const ScanPoint& point : copy.history) EXPECT_LT(point.height, failing);

    // Even taken as it is, the copy skips nothing: the next step scans the
    // failed block again and ends where a clean scan ends.
    auto next = sync_sapling_step(copy, chain::Network::Regtest, made->key, *client, tip, progress, std::nullopt, {},
                                  &pool);
    ASSERT_TRUE(next) << next.error().display();
    EXPECT_TRUE(next->caught_up);
    EXPECT_EQ(copy.tip, clean.tip);
    EXPECT_EQ(copy.txs, clean.txs);
    EXPECT_EQ(copy.tip->notes.size(), 6u);
}

}  // namespace
}  // namespace wallet
