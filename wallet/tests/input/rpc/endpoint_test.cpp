// Node presets and the URL rules for node settings typed by the user.

#include "wallet/src/rpc/endpoint.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace wallet {
namespace {

// Checks how node settings are built from typed text or presets, and which URLs each mode accepts.
// RpcConfig's builders make the settings, check_node_url() judges them by mode, and
// describe_node() words them for messages. The helper here sets just the URL and the mode, so a
// URL can be judged without passing through the trimming of RpcConfig::custom().
RpcConfig with(std::string url, RpcMode mode)
{
    RpcConfig c;
    c.url = std::move(url);
    c.mode = mode;
    return c;
}

TEST(NodeEndpoints, CustomUrlIsTrimmedOnly)
{
    // The bytes E3 80 80 are the UTF-8 form of the ideographic space, so trimming covers more than
    // ASCII blanks. All trailing slashes go as well, while the letter case of host and path is
    // kept.
    auto c = RpcConfig::custom(" \t\xE3\x80\x80https://Node.Example:8443/RPC///  \n");
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->url, "https://Node.Example:8443/RPC");
    EXPECT_EQ(c->mode, RpcMode::Custom);
    EXPECT_EQ(c->timeout_secs, 30u);
    EXPECT_FALSE(c->cookie_path.has_value());

    // Each of these trims down to nothing, so the error carries an empty URL and its message ends
    // after the colon.
    for (const char* blank : {"", "   ", "///", " / "}) {
        auto e = RpcConfig::custom(blank);
        ASSERT_FALSE(e.has_value()) << blank;
        EXPECT_EQ(e.error(), WalletError::invalid_node_url(""));
        EXPECT_EQ(e.error().display(), "node URL must use https (http only on 127.0.0.1/localhost/[::1]): ");
    }
    // The error holds the trimmed URL, without the outer spaces and the last slash.
    EXPECT_EQ(RpcConfig::custom(" http://10.0.0.5:18232/ ").error(), WalletError::invalid_node_url("http://10.0.0.5:18232"));
}

TEST(NodeEndpoints, UrlRulesByMode)
{
    struct Case {
        std::string url;
        bool own;     // passes for the own node
        bool remote;  // passes for the public node and custom nodes
    };
    const std::vector<Case> cases{
        {"http://localhost:18232", true, true},
        {"http://LocalHost:18232", true, true},
        {"http://LOCALHOST", true, true},
        {"http://127.0.0.2:8232", true, true},
        {"http://127.1:8232", true, true},
        {"http://0x7f.1", true, true},
        {"http://2130706433/", true, true},
        {"http://[::1]:18232", true, true},
        {"https://[::1]:18232", true, true},
        {"https://127.0.0.1", true, true},
        {"http://192.168.1.20:18232", false, false},
        {"http://10.0.0.1", false, false},
        {"http://[::2]", false, false},
        {"http://128.0.0.1", false, false},
        {"http://localhost.example.com", false, false},
        {"https://node.example.com", false, true},
        {"https://node.example.com/rpc#frag", false, true},
        {"http://localhost/some/path#x", true, true},
        {"http://user@localhost:18232", false, false},
        {"http://user:pw@localhost:18232", false, false},
        {"https://:pw@node.example.com", false, false},
        {"https://node.example.com/?", false, false},
        {"https://node.example.com?a=b", false, false},
        {"http://localhost/?", false, false},
        {"ftp://127.0.0.1", false, false},
        {"ws://127.0.0.1", false, false},
        {"file:///tmp/x", false, false},
        {"127.0.0.1:18232", false, false},
        {"http://", false, false},
        {"not a url", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto own = check_node_url(with(c.url, RpcMode::OwnNode));
        EXPECT_EQ(own.has_value(), c.own);
        if (!own) {
            // The own node has its own error, since https does not help a remote host there; the
            // other modes share one.
            EXPECT_EQ(own.error(), WalletError::non_loopback_rpc(c.url));
        }
        for (RpcMode mode : {RpcMode::Public, RpcMode::Custom}) {
            const auto remote = check_node_url(with(c.url, mode));
            EXPECT_EQ(remote.has_value(), c.remote);
            if (!remote) {
                EXPECT_EQ(remote.error(), WalletError::invalid_node_url(c.url));
            }
        }
    }
}

TEST(NodeEndpoints, OwnNodePresets)
{
    const char* old = std::getenv("XDG_CACHE_HOME");
    // Copied before setenv() runs, because that call may invalidate the text getenv() returned.
    const std::string saved = old ? old : "";
    ::setenv("XDG_CACHE_HOME", "/tmp/vorlane-cache", 1);
    struct Case {
        chain::Network network;
        std::string url;
    };
    for (const auto& c : std::vector<Case>{{chain::Network::Mainnet, "http://127.0.0.1:8732"},
                                           {chain::Network::Testnet, "http://127.0.0.1:18732"},
                                           {chain::Network::Regtest, "http://127.0.0.1:18732"}}) {
        // Testnet and Regtest share one URL, so the address alone does not tell them apart. The
        // cookie path is the same for all three networks.
        const RpcConfig own = RpcConfig::own_node(c.network);
        EXPECT_EQ(own.url, c.url);
        EXPECT_EQ(own.cookie_path, std::filesystem::path("/tmp/vorlane-cache/zebra/.cookie"));
        EXPECT_EQ(own.timeout_secs, 15u);
        EXPECT_EQ(own.mode, RpcMode::OwnNode);
        EXPECT_TRUE(check_node_url(own).has_value());
    }
    EXPECT_EQ(describe_node(RpcConfig::own_node(chain::Network::Testnet)), "your node at http://127.0.0.1:18732");
    // A variable that was unset before is removed again rather than left empty. The checks above
    // use EXPECT, which does not return early, so this is reached even when one fails.
    if (old)
        ::setenv("XDG_CACHE_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_CACHE_HOME");
}

TEST(NodeEndpoints, PublicNodeAndDescriptions)
{
    auto pub = RpcConfig::public_node(chain::Network::Testnet);
    ASSERT_TRUE(pub.has_value());
    EXPECT_EQ(pub->mode, RpcMode::Public);
    EXPECT_EQ(pub->timeout_secs, 30u);
    EXPECT_FALSE(pub->cookie_path.has_value());
    EXPECT_TRUE(check_node_url(*pub).has_value());
    EXPECT_EQ(describe_node(*pub), "public node " + pub->url);
    // Only Testnet has a preset here, so callers must handle the error for the other networks.
    for (chain::Network n : {chain::Network::Regtest, chain::Network::Mainnet}) {
        EXPECT_EQ(RpcConfig::public_node(n).error(), WalletError::no_public_node(n));
    }
    EXPECT_EQ(RpcConfig::public_node(chain::Network::Mainnet).error().display(),
              "there is no public node for Mainnet yet; use your own node");
    EXPECT_EQ(describe_node(with("https://n.example", RpcMode::Custom)), "node at https://n.example");
    // Builds the error for the mode without judging the URL, so "x" will do.
    EXPECT_EQ(node_url_error(with("x", RpcMode::OwnNode)).display(),
              "RPC URL must be a loopback address (127.0.0.1/localhost/[::1]): x");
}

}  // namespace
}  // namespace wallet
