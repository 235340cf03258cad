// Node endpoints from the settings, the settings page's view, and the checks
// of a view the page sends back.

#include <gtest/gtest.h>

#include "app/src/settings/node_endpoints.hpp"
#include "tests/support/scoped_env.hpp"
#include "wallet/src/rpc/endpoint.hpp"

namespace {

using app::Settings;
using app::SettingsView;
using chain::Network;
using testsupport::ScopedEnv;
using wallet::RpcMode;

// Tests turn settings into the node endpoint in use and into the view the settings page shows,
// then check what a changed view does when it comes back. The usual path runs from a Settings
// value through settings_view, an edit of the view, and apply_settings_view, which gives back the
// endpoint's config or an error and stores nothing on an error. Other tests put values straight
// into the settings, as a file could hold them, and expect node_endpoint to fall back. The fixture
// sets two environment variables so that results do not depend on the machine.
class NodeEndpoints : public ::testing::Test {
protected:
    // A known cookie folder and no public-node override.
    ScopedEnv m_cache{"XDG_CACHE_HOME", "/tmp/vw-cache"};
    // A null value leaves the variable unset, which differs from an empty one: unset gives the
    // built-in public address, empty gives a public node with no address.
    ScopedEnv m_public{"VORLANE_GUI_PUBLIC_NODE_URL", nullptr};
    const std::string m_cookie = "/tmp/vw-cache/zebra/.cookie";
};

TEST_F(NodeEndpoints, ViewOfTheDefaultSettings)
{
    // The view holds concrete values even where the settings hold none: the port and cookie path
    // of the own node are filled in although the mode is Public.
    const SettingsView view = app::settings_view(app::default_settings());
    EXPECT_EQ(view.network, Network::Testnet);
    EXPECT_EQ(view.node_mode, RpcMode::Public);
    EXPECT_EQ(view.rpc_port, 18732);
    EXPECT_EQ(view.cookie_path, m_cookie);
    EXPECT_EQ(view.custom_url, "");
    EXPECT_FALSE(view.allow_unshielded_coinbase);
    EXPECT_EQ(view.public_url, wallet::PUBLIC_TESTNET_NODE_URL);
}

TEST_F(NodeEndpoints, PublicNodeOnRegtestIsRefusedAndNothingChanges)
{
    Settings s;
    s.network = Network::Regtest;
    s.node_mode = RpcMode::OwnNode;
    // The whole value is compared afterwards, so a refusal that had already stored one member
    // would show.
    const Settings before = s;
    SettingsView view = app::settings_view(s);
    view.node_mode = RpcMode::Public;
    EXPECT_EQ(app::apply_settings_view(s, view).error(), "There is no public node for Regtest. Choose your own node.");
    EXPECT_EQ(s, before);
}

// The default port is stored as no value: 18732 leaves rpc_port empty, 18733 is kept, and the view
// shows a number in both cases.
TEST_F(NodeEndpoints, OwnNodePortIsStoredOnlyWhenNotTheDefault)
{
    Settings s;
    SettingsView view = app::settings_view(s);
    view.node_mode = RpcMode::OwnNode;
    view.rpc_port = 18732;
    ASSERT_TRUE(app::apply_settings_view(s, view).has_value());
    EXPECT_EQ(s.node_mode, RpcMode::OwnNode);
    EXPECT_FALSE(s.rpc_port);

    view.rpc_port = 18733;
    const auto config = app::apply_settings_view(s, view);
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->url, "http://127.0.0.1:18733");
    EXPECT_EQ(config->timeout_secs, 15u);
    EXPECT_EQ(s.rpc_port, 18733);
    EXPECT_EQ(app::settings_view(s).rpc_port, 18733);

    // Zero fits the port's type, so the range check has to refuse it; the 18733 stored before must
    // survive.
    view.rpc_port = 0;
    EXPECT_EQ(app::apply_settings_view(s, view).error(), "Port must be a number from 1 to 65535.");
    EXPECT_EQ(s.rpc_port, 18733);
}

TEST_F(NodeEndpoints, OwnNodeCookiePath)
{
    struct Case {
        std::string typed;
        std::optional<std::string> stored;
        std::string used;
    };
    // The typed path is trimmed first. A blank result, or one equal to the default, is stored as
    // no value, so the default path is worked out again at each use.
    const Case cases[] = {
        {"   ", std::nullopt, m_cookie},
        {"  /srv/node/.cookie \t", "/srv/node/.cookie", "/srv/node/.cookie"},
        {m_cookie, std::nullopt, m_cookie},
        {"", std::nullopt, m_cookie},
    };
    for (const auto& c : cases) {
        Settings s;
        SettingsView view = app::settings_view(s);
        view.node_mode = RpcMode::OwnNode;
        view.cookie_path = c.typed;
        const auto config = app::apply_settings_view(s, view);
        ASSERT_TRUE(config.has_value());
        EXPECT_EQ(s.cookie_path, c.stored) << c.typed;
        EXPECT_EQ(config->cookie_path, std::filesystem::path(c.used)) << c.typed;
        // The config returned by the apply and the one built later from the stored settings must
        // name the same cookie file.
        EXPECT_EQ(app::node_endpoint(s).cookie_path, std::filesystem::path(c.used)) << c.typed;
    }
}

TEST_F(NodeEndpoints, CustomUrlIsStoredTrimmedOrRefused)
{
    Settings s;
    SettingsView view = app::settings_view(s);
    view.node_mode = RpcMode::Custom;
    // Outer spaces and both trailing slashes go, and the trimmed form is what gets stored as well
    // as used.
    view.custom_url = "  https://node.example.org//  ";
    const auto config = app::apply_settings_view(s, view);
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->url, "https://node.example.org");
    EXPECT_EQ(config->timeout_secs, 30u);
    EXPECT_EQ(s.custom_url, "https://node.example.org");
    EXPECT_EQ(s.node_mode, RpcMode::Custom);
    EXPECT_EQ(app::settings_view(s).custom_url, "https://node.example.org");

    const Settings before = s;
    // Refused in turn: plain http to another host, a different scheme, an empty address, and an
    // https address that carries a user name and password.
    for (const char* refused : {"http://node.example.org", "ftp://x", "", "https://user:pw@node.example.org"}) {
        view.custom_url = refused;
        EXPECT_EQ(app::apply_settings_view(s, view).error(),
                  "Enter the node's address starting with https:// (http:// only for 127.0.0.1).")
            << refused;
        EXPECT_EQ(s, before);
    }
    view.custom_url = "http://127.0.0.1:8232";
    EXPECT_TRUE(app::apply_settings_view(s, view).has_value());
}

// The first apply moves from Testnet to Regtest, so the option is stored as off although the view
// asks for it. The second sends the same view with the network unchanged, and now it is stored as
// on.
TEST_F(NodeEndpoints, ChangingTheNetworkTurnsTheOptionOff)
{
    Settings s;
    SettingsView view = app::settings_view(s);
    view.network = Network::Regtest;
    view.node_mode = RpcMode::OwnNode;
    view.allow_unshielded_coinbase = true;
    ASSERT_TRUE(app::apply_settings_view(s, view).has_value());
    EXPECT_EQ(s.network, Network::Regtest);
    EXPECT_FALSE(s.allow_unshielded_coinbase);
    ASSERT_TRUE(app::apply_settings_view(s, view).has_value());
    EXPECT_TRUE(s.allow_unshielded_coinbase);
}

// apply_settings_view refuses this pair, but settings can still hold it, so reading them must
// yield a usable endpoint.
TEST_F(NodeEndpoints, StoredPublicOnRegtestFallsBackToTheOwnNode)
{
    Settings s;
    s.network = Network::Regtest;
    s.node_mode = RpcMode::Public;
    const auto config = app::node_endpoint(s);
    EXPECT_EQ(config.mode, RpcMode::OwnNode);
    EXPECT_EQ(config.url, "http://127.0.0.1:18732");
    const SettingsView view = app::settings_view(s);
    EXPECT_EQ(view.node_mode, RpcMode::OwnNode);
    EXPECT_EQ(view.rpc_port, 18732);
    EXPECT_EQ(view.public_url, "");
}

TEST_F(NodeEndpoints, StoredCustomWithARefusedUrlFallsBackToTheOwnNode)
{
    Settings s;
    s.node_mode = RpcMode::Custom;
    s.custom_url = "http://node.example.org";
    s.rpc_port = 18999;
    EXPECT_EQ(app::node_endpoint(s).url, "http://127.0.0.1:18999");
    const SettingsView view = app::settings_view(s);
    EXPECT_EQ(view.node_mode, RpcMode::OwnNode);
    // The refused address stays visible in the view although the mode shown is the one really in
    // use.
    EXPECT_EQ(view.custom_url, "http://node.example.org");
    s.custom_url.reset();
    EXPECT_EQ(app::node_endpoint(s).mode, RpcMode::OwnNode);
}

TEST_F(NodeEndpoints, PortShownFromTheOwnNodeUrl)
{
    struct Case {
        const char* url;
        std::uint16_t port;
    };
    // Zero means that no port could be read. The URL without a port still has a colon after http,
    // and what follows that is no number.
    const Case cases[] = {
        {"http://127.0.0.1:18444/", 18444}, {"http://127.0.0.1:+80", 80}, {"http://127.0.0.1", 0},
        {"http://127.0.0.1:-1", 0},        {"http://127.0.0.1:65536", 0}, {"http://127.0.0.1: 80", 0},
        {"http://127.0.0.1:", 0},          {"nocolon", 0},
    };
    for (const auto& c : cases) {
        wallet::RpcConfig config = wallet::RpcConfig::own_node(Network::Testnet);
        config.url = c.url;
        EXPECT_EQ(app::build_settings_view(Network::Testnet, config, false, std::nullopt).rpc_port, c.port) << c.url;
    }
}

TEST_F(NodeEndpoints, PublicNodeOverride)
{
    {
        // The override is trimmed like a custom URL and replaces the Testnet address; it does not
        // give the other networks a public node.
        ScopedEnv url("VORLANE_GUI_PUBLIC_NODE_URL", "  https://mirror.example.net///  ");
        EXPECT_EQ(app::public_node_endpoint(Network::Testnet)->url, "https://mirror.example.net");
        EXPECT_FALSE(app::public_node_endpoint(Network::Regtest));
        EXPECT_FALSE(app::public_node_endpoint(Network::Mainnet));
    }
    {
        // An empty override keeps the mode Public with an empty URL, and applying such a view
        // succeeds.
        ScopedEnv url("VORLANE_GUI_PUBLIC_NODE_URL", "");
        Settings s;
        EXPECT_EQ(app::settings_view(s).public_url, "");
        SettingsView view = app::settings_view(s);
        const auto config = app::apply_settings_view(s, view);
        ASSERT_TRUE(config.has_value());
        EXPECT_EQ(config->url, "");
        EXPECT_EQ(config->mode, RpcMode::Public);
    }
    // Both overrides have ended with their scopes, so the built-in address is back.
    const auto builtin = app::public_node_endpoint(Network::Testnet);
    ASSERT_TRUE(builtin);
    EXPECT_EQ(builtin->url, wallet::PUBLIC_TESTNET_NODE_URL);
    EXPECT_EQ(builtin->timeout_secs, 30u);
    EXPECT_FALSE(builtin->cookie_path);
}

TEST_F(NodeEndpoints, CustomViewShowsTheEffectiveUrlAndTheOwnNodePreset)
{
    const auto custom = wallet::RpcConfig::custom("https://c.example").value();
    const SettingsView view = app::build_settings_view(Network::Regtest, custom, true, std::string("https://old"));
    EXPECT_EQ(view.node_mode, RpcMode::Custom);
    EXPECT_EQ(view.custom_url, "https://c.example");
    EXPECT_EQ(view.rpc_port, 18732);
    EXPECT_EQ(view.cookie_path, m_cookie);
    EXPECT_TRUE(view.allow_unshielded_coinbase);
    EXPECT_EQ(view.public_url, "");
}

}  // namespace
