// The sync worker against a scripted node: from "Connecting…" through the
// scan to "Synced", a mined block, a kick, the node going offline or being
// on another chain, and readers of the display cache that never wait for
// the wallet slot.

#include "app/src/worker/sync_worker.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "app/src/commands/view_commands.hpp"
#include "app/src/log/log.hpp"
#include "app/src/commands/wallet_operation.hpp"
#include "app/tests/support/app_fixture.hpp"
#include "tools/test_node/test_node.hpp"
#include "wallet/tests/input/sapling/fake_chain.hpp"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testnode::MethodAnswer;

namespace {

constexpr std::uint32_t BIRTHDAY = 100;
const std::string DOT = " \u00b7 ";

class SyncWorker : public testsupport_app::AppStateTest {
protected:
    void SetUp() override
    {
        AppStateTest::SetUp();
        m_node = std::make_unique<testnode::TestNode>();
        serve_chain(140);
        m_node->on("getblockchaininfo", [this](const nlohmann::json&) {
            std::unique_lock lock(m_mutex);
            if (m_gate_closed) {
                ++m_held_at_gate;
                m_gate.notify_all();
                m_gate.wait_for(lock, GATE_SAFETY, [this] { return !m_gate_closed; });
            }
            return MethodAnswer::ok({{"chain", m_chain_name}, {"blocks", m_tip}});
        });
        m_node->on_result("getpeerinfo", nlohmann::json::array({nlohmann::json::object()}));
        m_node->on_result("getaddresstxids", nlohmann::json::array());
        m_node->on_result("getaddressutxos", nlohmann::json::array());
        m_node->on_result("getrawmempool", nlohmann::json::array());
    }
    void TearDown() override
    {
        // Stop the worker before the node and the state go.
        open_gate();
        (void)app::install_wallet(m_app, std::nullopt);
        AppStateTest::TearDown();
    }

    // Empty blocks from the birthday to `tip`; the node's tip moves there.
    void serve_chain(std::uint32_t tip)
    {
        std::lock_guard lock(m_mutex);
        m_chains.push_back(std::make_unique<wallet::synctest::FakeChain>(BIRTHDAY, tip));
        wallet::synctest::serve(*m_node, *m_chains.back());
        m_tip = tip;
        const auto* chain = m_chains.back().get();
        m_node->on("getblockhash", [chain](const nlohmann::json& params) {
            const auto height = params.at(0).get<std::uint32_t>();
            if (height == 0) return MethodAnswer::ok(std::string(64, '7'));  // not the regtest genesis
            if (!chain->hashes.contains(height)) return MethodAnswer::fail(-8, "Block height out of range");
            return MethodAnswer::ok(chain->hashes.at(height));
        });
        m_node->on("getblock", [this, chain](const nlohmann::json& params) {
            const auto height = static_cast<std::uint32_t>(std::stoul(params.at(0).get<std::string>()));
            if (params.at(1) == 1 && chain->hashes.contains(height))
                return MethodAnswer::ok({{"hash", chain->hashes.at(height)}, {"height", height}});
            std::this_thread::sleep_for(m_block_delay.load());
            if (!chain->blocks.contains(height)) return MethodAnswer::fail(-8, "Block height out of range");
            const std::uint32_t skip = m_skip_from;
            if (skip && height >= skip && chain->blocks.contains(height + 1))
                return MethodAnswer::ok(chain::to_hex(chain->blocks.at(height + 1)));
            return MethodAnswer::ok(chain::to_hex(chain->blocks.at(height)));
        });
    }

    // While the gate is closed the node holds every getblockchaininfo
    // answer, so that a pass stays in its fetch (without the wallet slot),
    // until the gate opens again or GATE_SAFETY has passed.
    void close_gate()
    {
        std::lock_guard lock(m_mutex);
        m_gate_closed = true;
    }
    void open_gate()
    {
        {
            std::lock_guard lock(m_mutex);
            m_gate_closed = false;
        }
        m_gate.notify_all();
    }
    // Waits until a request is held at the closed gate.
    bool wait_for_a_held_request()
    {
        std::unique_lock lock(m_mutex);
        return m_gate.wait_for(lock, GATE_SAFETY, [this] { return m_held_at_gate > 0; });
    }

    std::uint64_t passes_started()
    {
        std::lock_guard lock(m_app->rounds->mutex);
        return m_app->rounds->started;
    }
    std::uint64_t passes_completed()
    {
        std::lock_guard lock(m_app->rounds->mutex);
        return m_app->rounds->completed;
    }

    void install(std::uint64_t timeout_secs = 5)
    {
        wallet::RpcConfig config{m_node->url(), std::nullopt, timeout_secs, wallet::RpcMode::OwnNode};
        ASSERT_TRUE(app::install_wallet(m_app, restored_wallet(chain::Network::Testnet, config, "x.wallet", BIRTHDAY)));
    }

    app::SyncStatus status_now()
    {
        auto o = app::wallet_overview(*m_app);
        EXPECT_TRUE(o) << o.error();
        return o ? o->sync : app::SyncStatus{};
    }

    // Polls the overview until the label is `label` (or the limit passes);
    // every label seen on the way is kept.
    bool wait_for_label(const std::string& label, std::chrono::milliseconds limit = 10s)
    {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            const auto s = status_now();
            m_seen.push_back(s.label);
            if (s.label == label) return true;
            std::this_thread::sleep_for(20ms);
        }
        const auto s = status_now();
        ADD_FAILURE() << "last status: " << s.label << " / " << s.detail << " / problem "
                      << m_app->view.lock()->status.problem.value_or("none") << " / passes " << m_app->rounds->completed;
        return false;
    }

    static constexpr std::chrono::seconds GATE_SAFETY{20};

    // What the node's handlers read, declared before the node so that it
    // outlives the node's threads: the node is destroyed (and its threads
    // joined) first.
    std::mutex m_mutex;
    std::condition_variable m_gate;
    bool m_gate_closed = false;
    std::size_t m_held_at_gate = 0;
    std::vector<std::unique_ptr<wallet::synctest::FakeChain>> m_chains;
    std::uint32_t m_tip = 0;
    std::string m_chain_name = "test";
    std::atomic<std::chrono::milliseconds> m_block_delay{0ms};
    std::atomic<std::uint32_t> m_skip_from{0};  // from there on, getblock answers the next block
    std::unique_ptr<testnode::TestNode> m_node;
    std::vector<std::string> m_seen;
};

TEST_F(SyncWorker, NewWalletFromConnectingThroughTheScanToSynced)
{
    m_block_delay = 90ms;  // 40 blocks take longer than one pass's 3 s scan budget
    install();
    EXPECT_EQ(status_now(), (app::SyncStatus{false, "Connecting\u2026", "Your node"}));
    ASSERT_TRUE(wait_for_label("Synced" + DOT + "block 140", 30s)) << m_seen.back();
    const std::set<std::string> seen(m_seen.begin(), m_seen.end());
    bool scanning = false;
    for (const auto& label : seen) scanning = scanning || (label.starts_with("Scanning your wallet" + DOT + "block ") &&
                                                            label.ends_with(" of 140"));
    EXPECT_TRUE(scanning) << "no scanning row among " << seen.size() << " labels";
    EXPECT_EQ(m_seen.front(), "Connecting\u2026");
    const auto o = app::wallet_overview(*m_app);
    EXPECT_TRUE(o->sync.ok);
    EXPECT_EQ(o->sync.detail, "Your node" + DOT + "1 peer");
    EXPECT_EQ(o->total, "0.00000000 VLN");
    EXPECT_EQ(o->scan_note, "");
}

TEST_F(SyncWorker, FollowsAMinedBlockWithinOnePassAndAKickEndsTheWait)
{
    install();
    ASSERT_TRUE(wait_for_label("Synced" + DOT + "block 140"));
    // A fresh pass has just ended: caught up, the worker now waits 10 s.
    app::sync_now_and_wait(*m_app, 45s);
    const auto start = Clock::now();
    // A mined block and a kick: the next pass follows at once, not after
    // the wait (the bound lies far from both).
    serve_chain(141);
    app::sync_now_and_wait(*m_app, 45s);
    EXPECT_LT(Clock::now() - start, app::WORKER_LONG_WAIT / 2);
    EXPECT_EQ(status_now().label, "Synced" + DOT + "block 141");
    EXPECT_EQ(m_app->view.lock()->heights.scan_tip, 141u);
}

TEST_F(SyncWorker, NodeOfflineAndWrongNetworkRows)
{
    install();
    ASSERT_TRUE(wait_for_label("Synced" + DOT + "block 140"));
    {
        std::lock_guard lock(m_mutex);
        m_chain_name = "main";
    }
    app::sync_now_and_wait(*m_app, 45s);
    EXPECT_EQ(status_now(), (app::SyncStatus{false, "Wrong network", "The node is on main"}));

    m_node.reset();  // the node stops
    app::sync_now_and_wait(*m_app, 45s);
    EXPECT_EQ(status_now(), (app::SyncStatus{false, "Node offline", "Is vorlaned running? Retrying"}));
}

TEST_F(SyncWorker, ANodeErrorOfAnyLengthIsShownCut)
{
    install();
    ASSERT_TRUE(wait_for_label("Synced" + DOT + "block 140"));
    m_node->on_error("getblockchaininfo", -28, std::string(100000, 'x'));
    app::sync_now_and_wait(*m_app, 45s);
    EXPECT_EQ(status_now(),
              (app::SyncStatus{false, "Sync problem", "node RPC error -28: " + std::string(200, 'x') + "\u2026"}));
}

TEST_F(SyncWorker, BlocksThatDoNotFollowShowTheNodesError)
{
    m_skip_from = 120;
    install();
    app::sync_now_and_wait(*m_app, 45s);
    app::sync_now_and_wait(*m_app, 45s);
    const app::WorkerStatus status = m_app->view.lock()->status;
    EXPECT_TRUE(status.reachable);
    EXPECT_EQ(status.problem, "internal error: getblock 120: does not follow block 119");
    EXPECT_EQ(m_app->view.lock()->heights.scan_tip, 119u);
}

TEST_F(SyncWorker, CacheReadersNeverWaitForTheSlot)
{
    install();
    ASSERT_TRUE(wait_for_label("Synced" + DOT + "block 140"));
    // An operation that holds the wallet slot, as proving a send does, until
    // the readers are done (or for at most 30 s).
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false, reads_done = false, held_to_the_end = false;
    std::thread confirm([&] {
        auto r = app::with_wallet(*m_app, std::nullopt, [&](wallet::Wallet&) -> std::expected<void, wallet::WalletError> {
            std::unique_lock lock(mutex);
            holding = true;
            changed.notify_all();
            held_to_the_end = !changed.wait_for(lock, 30s, [&] { return reads_done; });
            return {};
        });
        EXPECT_TRUE(r);
    });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return holding; });
    }
    const auto overview = app::wallet_overview(*m_app);
    const auto history = app::wallet_history(*m_app);
    const auto progress = app::scan_progress(*m_app);
    {
        std::lock_guard lock(mutex);
        reads_done = true;
    }
    changed.notify_all();
    confirm.join();
    EXPECT_TRUE(overview);
    EXPECT_TRUE(history);
    EXPECT_TRUE(progress);
    // The readers answered while the operation still held the slot.
    EXPECT_FALSE(held_to_the_end);
}

TEST_F(SyncWorker, PrepareRefusalKeepsConnectingWithTheProblemSentence)
{
    // Settings the URL rules refuse: prepare fails before any node is asked.
    wallet::Wallet w = restored_wallet(chain::Network::Testnet,
                                       wallet::RpcConfig{m_node->url(), std::nullopt, 5, wallet::RpcMode::OwnNode},
                                       "x.wallet", BIRTHDAY);
    w.data.rpc.url = "http://192.0.2.1:18732";
    ASSERT_TRUE(app::install_wallet(m_app, std::move(w)));
    app::sync_now_and_wait(*m_app, 45s);
    const app::WorkerStatus status = m_app->view.lock()->status;
    EXPECT_TRUE(status.starting);
    ASSERT_TRUE(status.problem);
    EXPECT_TRUE(status.problem->starts_with("RPC URL must be a loopback address")) << *status.problem;
    EXPECT_EQ(status_now(), (app::SyncStatus{false, "Connecting\u2026", "Your node"}));
}

TEST_F(SyncWorker, APassThatThrowsIsASyncProblemAndItsPanicLine)
{
    try {
        throw std::runtime_error("broken invariant in a pass");
    } catch (...) {
        app::record_pass_fault(*m_app);
    }
    EXPECT_EQ(m_app->view.lock()->status.problem, "internal error: the sync pass failed unexpectedly");
    // The process's log folder is resolved once: it is this fixture's only
    // when no earlier test in the process wrote a line.
    ASSERT_TRUE(app::logs_dir());
    std::ifstream file(*app::logs_dir() / "gui.log");
    const std::string log{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    EXPECT_NE(log.find("ERROR panic in thread '"), std::string::npos) << log;
    EXPECT_NE(log.find("broken invariant in a pass"), std::string::npos) << log;
}

TEST_F(SyncWorker, WaitEndsWithoutAWorkerAndWhenTheWalletIsLocked)
{
    // No wallet: no worker to wait for (the bound lies far from both the
    // expected nothing and the 45 s limit).
    const auto start = Clock::now();
    app::sync_now_and_wait(*m_app, 45s);
    EXPECT_LT(Clock::now() - start, 20s);
    EXPECT_EQ(passes_started(), 0u);

    install(60);  // the held request does not time out on the client's side
    ASSERT_TRUE(wait_for_label("Synced" + DOT + "block 140"));
    // The kicked pass is held in its fetch, so it cannot end; the wallet is
    // locked meanwhile. The wait ends because the worker went away: before
    // the pass ended and before the gate's safety limit opened it.
    close_gate();
    const std::uint64_t target = passes_started() + 1;
    std::thread locker([&] {
        ASSERT_TRUE(wait_for_a_held_request());
        EXPECT_TRUE(app::install_wallet(m_app, std::nullopt));
    });
    app::sync_now_and_wait(*m_app, 45s);
    const std::uint64_t completed = passes_completed();
    open_gate();
    locker.join();
    EXPECT_LT(completed, target);
    EXPECT_FALSE(m_app->unlocked);
    EXPECT_EQ(app::wallet_overview(*m_app).error(), "The wallet is locked.");
    EXPECT_FALSE(app::scan_progress(*m_app));
    const app::ViewCache cache = *m_app->view.lock();
    EXPECT_FALSE(cache.balances);
    EXPECT_TRUE(cache.history_entries.empty());
    EXPECT_EQ(cache.status, app::WorkerStatus::empty_state());
    EXPECT_FALSE(cache.wallet_network);
}

}  // namespace
