// The sync worker against the regtest node: a new wallet reaches "Synced",
// and a block mined to its address shows within one pass after a kick.

#include "app/src/worker/sync_worker.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/src/commands/view_commands.hpp"
#include "app/tests/support/app_fixture.hpp"
#include "tools/regtest_node/testing/regtest_testing.hpp"
#include "tools/test_node/test_node.hpp"
#include "wallet/src/keys/transparent.hpp"
#include "wallet/tests/support/relay_node.hpp"

using namespace std::chrono_literals;

namespace {

const std::string DOT = " \u00b7 ";

class SyncWorkerRegtest : public testsupport_app::AppStateTest {
protected:
    void TearDown() override
    {
        (void)app::install_wallet(m_app, std::nullopt);
        AppStateTest::TearDown();
    }

    std::string label_after(std::chrono::milliseconds limit, const std::string& wanted)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::string label;
        while (std::chrono::steady_clock::now() < deadline) {
            auto o = app::wallet_overview(*m_app);
            if (o) label = o->sync.label;
            if (label == wanted) break;
            std::this_thread::sleep_for(20ms);
        }
        return label;
    }
};

TEST_F(SyncWorkerRegtest, SyncsAndFollowsAMinedBlock)
{
    // Without a cookie: a stopped node is then unreachable (a missing cookie
    // is a sync problem of its own).
    auto node = regtest::testing::start_node({});
    ASSERT_TRUE(node) << node.error();
    wallet::RpcConfig config{(*node)->url(), (*node)->cookie_file(), 5, wallet::RpcMode::OwnNode};
    ASSERT_TRUE(app::install_wallet(m_app, restored_wallet(chain::Network::Regtest, config)));
    const std::string address = m_app->view.lock()->transparent_address;
    ASSERT_FALSE(address.empty());

    auto tip = (*node)->call("getblockcount");
    ASSERT_TRUE(tip);
    const auto start_tip = tip->get<std::uint32_t>();
    EXPECT_EQ(label_after(20s, "Synced" + DOT + "block " + app::format_thousands(start_tip)),
              "Synced" + DOT + "block " + app::format_thousands(start_tip));

    ASSERT_TRUE((*node)->call("generatetoaddress", {1, address}));
    app::sync_now_and_wait(*m_app, 45s);
    const auto o = app::wallet_overview(*m_app);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->sync.label, "Synced" + DOT + "block " + app::format_thousands(start_tip + 1));
    EXPECT_TRUE(o->sync.ok);
    ASSERT_FALSE(o->activity.empty());
    EXPECT_EQ(o->activity[0].dir, "coinbase");
    EXPECT_EQ(o->activity[0].label, "Block reward, #" + app::format_thousands(start_tip + 1));

    node->reset();  // the node stops
    app::sync_now_and_wait(*m_app, 45s);
    EXPECT_EQ(app::wallet_overview(*m_app)->sync, (app::SyncStatus{false, "Node offline", "Is vorlaned running? Retrying"}));
}

TEST_F(SyncWorkerRegtest, APassThatIssuedAddressesAtTheTipWaitsAsACaughtUpOneDoes)
{
    auto node = regtest::testing::start_node({});
    ASSERT_TRUE(node) << node.error();
    wallet::RpcConfig config{(*node)->url(), (*node)->cookie_file(), 5, wallet::RpcMode::OwnNode};
    wallet::Wallet w = restored_wallet(chain::Network::Regtest, config);
    std::string look_ahead;  // external index 8, seven past the next one
    {
        auto seed = wallet::wallet_seed(w);
        ASSERT_TRUE(seed);
        auto secret = wallet::transparent_key(chain::Network::Regtest, seed->span(), 0, 8);
        ASSERT_TRUE(secret);
        look_ahead = *wallet::secret_key_address(chain::Network::Regtest, secret->span());
    }
    ASSERT_TRUE((*node)->call("generatetoaddress", {1, look_ahead}));
    ASSERT_TRUE((*node)->call("generatetoaddress", {3, wallet::encode_t_address(chain::Network::Regtest, {})}));
    ASSERT_TRUE(app::install_wallet(m_app, std::move(w)));

    {
        std::unique_lock lock(m_app->rounds->mutex);
        ASSERT_TRUE(m_app->rounds->changed.wait_for(lock, 45s, [&] { return m_app->rounds->completed >= 1; }));
    }
    ASSERT_EQ(m_app->wallet.lock()->value().data.next_external, 9u);
    // The first pass reached the tip and issued addresses: no pass follows
    // at once.
    std::this_thread::sleep_for(1s);
    {
        std::lock_guard lock(m_app->rounds->mutex);
        EXPECT_EQ(m_app->rounds->started, 1u);
    }
    // A kick asks about the new addresses: their funds arrive.
    app::sync_now_and_wait(*m_app, 45s);
    EXPECT_EQ(m_app->wallet.lock()->value().data.transparent.utxos.size(), 1u);
}

// A node in front of the chain claims the same fork again and again: block
// 21 (the first of the second batch) does not follow block 20, and its hash
// for block 20 is another one at every second call. The first claim is
// followed at once, as a fork would be; the second is the node's error, and
// the worker waits as after any failure.
TEST_F(SyncWorkerRegtest, TheSameForkClaimedAgainIsASyncProblemAndTheWorkerWaits)
{
    auto node = regtest::testing::start_node({});
    ASSERT_TRUE(node) << node.error();
    ASSERT_TRUE((*node)->call("generatetoaddress", {21, wallet::encode_t_address(chain::Network::Regtest, {})}));
    std::atomic<std::uint32_t> asked{0};
    testnode::TestNode relay;
    wallet_tests::relay_to(relay, **node);
    relay.on("getblock", [&](const nlohmann::json& params) {
        if (params.at(0) == "21" && params.at(1) == 0)
            return wallet_tests::honest(**node, "getblock", {"20", 0});
        return wallet_tests::honest(**node, "getblock", params);
    });
    relay.on("getblockhash", [&](const nlohmann::json& params) {
        if (params.at(0) == 20 && ++asked % 2 == 1) return testnode::MethodAnswer::ok(std::string(64, 'f'));
        return wallet_tests::honest(**node, "getblockhash", params);
    });
    wallet::RpcConfig config{relay.url(), std::nullopt, 5, wallet::RpcMode::OwnNode};
    ASSERT_TRUE(app::install_wallet(m_app, restored_wallet(chain::Network::Regtest, config)));

    {
        std::unique_lock lock(m_app->rounds->mutex);
        ASSERT_TRUE(m_app->rounds->changed.wait_for(lock, 45s, [&] { return m_app->rounds->completed >= 2; }));
    }
    EXPECT_EQ(m_app->view.lock()->status.problem, "internal error: getblock 21: does not follow block 20");
    EXPECT_EQ(m_app->view.lock()->heights.scan_tip, 20u);
    // No pass follows at once.
    std::this_thread::sleep_for(1s);
    {
        std::lock_guard lock(m_app->rounds->mutex);
        EXPECT_EQ(m_app->rounds->started, 2u);
    }
    (void)app::install_wallet(m_app, std::nullopt);
}

TEST_F(SyncWorkerRegtest, ATestnetWalletOnTheRegtestNodeShowsTheWrongNetwork)
{
    auto node = regtest::testing::start_node({});
    ASSERT_TRUE(node) << node.error();
    wallet::RpcConfig config{(*node)->url(), std::nullopt, 5, wallet::RpcMode::Custom};
    ASSERT_TRUE(app::install_wallet(m_app, restored_wallet(chain::Network::Testnet, config)));
    EXPECT_EQ(label_after(20s, "Wrong network"), "Wrong network");
    // The node check knows the regression-test chain by its genesis block.
    EXPECT_EQ(app::wallet_overview(*m_app)->sync.detail, "The node is on Regtest");
}

}  // namespace
