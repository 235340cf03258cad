// The settings, node test and rescan commands against the regtest node: a
// change on the wallet's network reaches the open wallet, one to another
// network closes it; the node test's sentences; the rescan from the birthday.

#include "app/src/commands/settings_commands.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "app/src/commands/view_commands.hpp"
#include "app/src/display/status_line.hpp"
#include "app/src/state/wallet_slot.hpp"
#include "app/src/worker/sync_worker.hpp"
#include "app/tests/support/regtest_app_fixture.hpp"
#include "tools/regtest_node/testing/regtest_testing.hpp"
#include "wallet/src/keys/transparent.hpp"
#include "wallet/src/wallet/preview_record.hpp"

using namespace std::chrono_literals;

namespace {

using chain::Network;

template <class T>
std::string refusal(const app::CommandResult<T>& result)
{
    return result ? std::string("(no refusal)") : result.error();
}

class SettingsCommandsRegtest : public testsupport_app::RegtestAppTest {
protected:
    void SetUp() override
    {
        RegtestAppTest::SetUp();
        // A node without a cookie, for the custom-node settings.
        auto open = regtest::testing::start_node({});
        ASSERT_TRUE(open) << open.error();
        m_open_node = std::move(*open);
    }
    void TearDown() override
    {
        RegtestAppTest::TearDown();
        m_open_node.reset();
    }

    // Stops the worker and waits for its pass in flight to end, so that the
    // wallet stays as a command leaves it.
    void stop_worker()
    {
        {
            auto handle = m_app->worker.lock();
            ASSERT_TRUE(handle->has_value());
            *(*handle)->stop = true;
            {
                std::lock_guard guard((*handle)->kick->mutex);
                (*handle)->kick->kicked = true;
            }
            (*handle)->kick->changed.notify_all();
            handle->reset();
        }
        std::unique_lock lock(m_app->rounds->mutex);
        m_app->rounds->changed.wait_for(lock, 45s, [&] { return m_app->rounds->completed == m_app->rounds->started; });
    }

    // The wallet installed again, with a new worker.
    void reinstall_wallet()
    {
        std::optional<wallet::Wallet> w;
        {
            auto slot = m_app->wallet.lock();
            w = std::move(*slot);
            slot->reset();
        }
        ASSERT_TRUE(app::install_wallet(m_app, std::move(w)));
    }

    std::unique_ptr<regtest::testing::TestNode> m_open_node;
};

TEST_F(SettingsCommandsRegtest, AChangeOnTheSameNetworkReachesTheWalletAndAnotherNetworkClosesIt)
{
    ASSERT_TRUE(app::settings_set_body(m_app, own_node_view(m_node->port())));
    ASSERT_TRUE(app::install_wallet(m_app, restored_wallet(Network::Regtest, own_node())));

    // A custom node on the same network with unshielded coinbase allowed.
    app::SettingsView custom = own_node_view(m_node->port());
    custom.node_mode = wallet::RpcMode::Custom;
    custom.custom_url = m_open_node->url() + "/";
    custom.allow_unshielded_coinbase = true;
    ASSERT_TRUE(app::settings_set_body(m_app, custom));
    {
        auto slot = m_app->wallet.lock();
        ASSERT_TRUE(slot->has_value());
        EXPECT_EQ((*slot)->data.rpc.mode, wallet::RpcMode::Custom);
        EXPECT_EQ((*slot)->data.rpc.url, m_open_node->url());
        EXPECT_TRUE((*slot)->allow_unshielded_coinbase);
    }
    EXPECT_EQ(app::load_settings(m_dir).node_mode, wallet::RpcMode::Custom);
    const app::SettingsView shown = *app::settings_get(*m_app);
    EXPECT_EQ(shown.node_mode, wallet::RpcMode::Custom);
    EXPECT_EQ(shown.custom_url, m_open_node->url());
    EXPECT_TRUE(shown.allow_unshielded_coinbase);
    // The node test now probes the wallet's custom node.
    EXPECT_EQ(app::node_test_body(*m_app).value_or("refused"),
              "Connected to node at " + m_open_node->url() + ". block 0, Custom node \u00b7 0 peers.");

    // A pending preview and a backup check are dropped with the wallet when
    // the network changes.
    m_app->previews.lock()->emplace("ab", std::make_shared<const wallet::Preview>());
    m_app->onboarding.lock()->emplace();
    app::SettingsView testnet;
    ASSERT_TRUE(app::settings_set_body(m_app, testnet));
    EXPECT_FALSE(m_app->unlocked.load());
    EXPECT_FALSE(m_app->wallet.lock()->has_value());
    EXPECT_TRUE(m_app->previews.lock()->empty());
    EXPECT_FALSE(m_app->onboarding.lock()->has_value());
    EXPECT_EQ(app::load_settings(m_dir).network, Network::Testnet);
    EXPECT_EQ(refusal(app::wallet_overview(*m_app)), "The wallet is locked.");
}

TEST_F(SettingsCommandsRegtest, ARefusedViewChangesNothing)
{
    app::SettingsView bad = own_node_view(0);
    EXPECT_FALSE(app::settings_set_body(m_app, bad));
    EXPECT_FALSE(std::filesystem::exists(m_dir / std::string(app::SETTINGS_FILE_NAME)));
    EXPECT_EQ(*m_app->settings.lock(), app::default_settings());
}

TEST_F(SettingsCommandsRegtest, NodeTestSentences)
{
    // The own node of the settings file, no wallet open.
    ASSERT_TRUE(app::settings_set_body(m_app, own_node_view(m_node->port())));
    EXPECT_EQ(app::node_test_body(*m_app).value_or("refused"),
              "Connected to your node at " + m_node->url() + ". block " + app::format_thousands(node_tip()) +
                  ", Your node \u00b7 0 peers.");

    // A port where nothing answers.
    ASSERT_TRUE(app::settings_set_body(m_app, own_node_view(1)));
    const auto offline = app::node_test_body(*m_app);
    ASSERT_FALSE(offline);
    EXPECT_TRUE(offline.error().starts_with("Node offline: node unreachable: ")) << offline.error();

    // A test-network setting pointed at the regtest node.
    app::SettingsView testnet;
    testnet.node_mode = wallet::RpcMode::Custom;
    testnet.custom_url = m_open_node->url();
    ASSERT_TRUE(app::settings_set_body(m_app, testnet));
    EXPECT_EQ(refusal(app::node_test_body(*m_app)), "Wrong network: The node is on Regtest");
}

TEST_F(SettingsCommandsRegtest, RescanStartsAgainFromTheBirthday)
{
    EXPECT_EQ(refusal(app::wallet_rescan_body(*m_app)), "The wallet is locked.");

    ASSERT_TRUE(app::settings_set_body(m_app, own_node_view(m_node->port())));
    const std::string stranger = wallet::encode_t_address(Network::Regtest, wallet::PubkeyHash{});
    ASSERT_TRUE(m_node->call("generatetoaddress", {3, stranger}));
    ASSERT_TRUE(app::install_wallet(m_app, restored_wallet(Network::Regtest, own_node(), "x.wallet", 2)));
    app::sync_now_and_wait(*m_app, 45s);
    ASSERT_EQ(m_app->wallet.lock()->value().data.sapling->tip->height, node_tip());

    // It works while a backup check is pending, and names the birthday.
    stop_worker();
    m_app->onboarding.lock()->emplace();
    EXPECT_EQ(app::wallet_rescan_body(*m_app).value_or("refused"),
              "Rescanning from block 2. The status at the bottom left shows the progress.");
    {
        auto slot = m_app->wallet.lock();
        EXPECT_FALSE((*slot)->data.sapling->tip.has_value());
        EXPECT_EQ((*slot)->scan_progress->scanned.load(), 1u);
    }
    // The next pass scans again up to the node's tip.
    reinstall_wallet();
    app::sync_now_and_wait(*m_app, 45s);
    EXPECT_EQ(m_app->wallet.lock()->value().data.sapling->tip->height, node_tip());
}

TEST_F(SettingsCommandsRegtest, RescanNamesALargeBirthdayWithCommas)
{
    wallet::RpcConfig nowhere{"http://127.0.0.1:1", std::nullopt, 1, wallet::RpcMode::OwnNode};
    ASSERT_TRUE(app::install_wallet(m_app, restored_wallet(Network::Regtest, nowhere, "x.wallet", 2'500'000)));
    EXPECT_EQ(app::wallet_rescan_body(*m_app).value_or("refused"),
              "Rescanning from block 2,500,000. The status at the bottom left shows the progress.");
}

}  // namespace
