#pragma once
// AppStateTest with a regtest node of its own that wants a cookie, the
// wallet's settings and the settings page's view for it; the wallet is
// closed and the node stopped after each test.

#include <cstdint>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "app/src/commands/settings_commands.hpp"
#include "app/src/display/page_records.hpp"
#include "app/src/worker/sync_worker.hpp"
#include "app/tests/support/app_fixture.hpp"
#include "tools/regtest_node/testing/regtest_testing.hpp"

namespace testsupport_app {

class RegtestAppTest : public AppStateTest {
protected:
    void SetUp() override
    {
        AppStateTest::SetUp();
        regtest::testing::StartOptions options;
        options.cookie = true;
        auto node = regtest::testing::start_node(options);
        ASSERT_TRUE(node) << node.error();
        m_node = std::move(*node);
    }
    void TearDown() override
    {
        (void)app::install_wallet(m_app, std::nullopt);
        m_node.reset();
        AppStateTest::TearDown();
    }

    // The wallet's settings for the node: the own node, with its cookie.
    wallet::RpcConfig own_node() const
    {
        return wallet::RpcConfig{m_node->url(), m_node->cookie_file(), 30, wallet::RpcMode::OwnNode};
    }

    // The settings page's view of the own regtest node at `port`.
    app::SettingsView own_node_view(std::uint16_t port) const
    {
        app::SettingsView view;
        view.network = chain::Network::Regtest;
        view.node_mode = wallet::RpcMode::OwnNode;
        view.rpc_port = port;
        view.cookie_path = m_node->cookie_file()->string();
        return view;
    }

    // The settings set to this node, with the unshielded coinbase allowed.
    void use_own_node_with_coinbase()
    {
        app::SettingsView view = own_node_view(m_node->port());
        view.allow_unshielded_coinbase = true;
        ASSERT_TRUE(app::settings_set_body(m_app, view));
    }

    // The test wallet ("x.wallet", birthday 1) on this node, allowed to spend
    // its coinbases, installed with its worker.
    void install_wallet_with_coinbase()
    {
        wallet::Wallet w = restored_wallet(chain::Network::Regtest, own_node(), "x.wallet", 1);
        w.allow_unshielded_coinbase = true;
        ASSERT_TRUE(app::install_wallet(m_app, std::move(w)));
    }

    std::uint32_t node_tip() { return m_node->call("getblockcount")->get<std::uint32_t>(); }

    std::unique_ptr<regtest::testing::TestNode> m_node;
};

}  // namespace testsupport_app
