/*
 * Builds the node configuration for each mode and decides which URLs that mode may use.
 * check_node_url parses the configured URL and applies the mode's rule: the own node must be on a
 * loopback host, while the other modes take https to any host and plain http only to loopback.
 * RpcConfig::custom runs this check before it returns, whereas own_node and public_node return
 * preset values without it. Nothing here keeps state or contacts a node.
 */
#include "wallet/src/rpc/endpoint.hpp"

#include "platform/src/folders.hpp"
#include "platform/src/text.hpp"
#include "wallet/src/rpc/url.hpp"

namespace wallet {

bool is_loopback(const ParsedUrl& url) noexcept
{
    switch (url.host_kind) {
    case UrlHostKind::Domain: return is_localhost(url.host);
    case UrlHostKind::Ipv4: return (url.ipv4 >> 24) == 127;
    case UrlHostKind::Ipv6: {
        for (std::size_t i = 0; i < 7; ++i)
            if (url.ipv6[i] != 0) return false;
        return url.ipv6[7] == 1;
    }
    }
    return false;
}

namespace {

bool passes_rules(const RpcConfig& config)
{
    const UrlParse parsed = parse_url(config.url);
    if (!parsed.url) return false;
    const ParsedUrl& url = *parsed.url;
    // Every parsed special URL has a host; the rules still say it plainly.
    if (!url.username.empty() || !url.password.empty() || url.query.has_value() || url.host.empty()) return false;
    const bool http = url.scheme == "http";
    const bool https = url.scheme == "https";
    if (config.mode == RpcMode::OwnNode) return (http || https) && is_loopback(url);
    return https || (http && is_loopback(url));
}

}  // namespace

RpcConfig RpcConfig::own_node(chain::Network network)
{
    RpcConfig config;
    config.url = "http://127.0.0.1:" + std::to_string(chain::network_params(network).own_node_port);
    // Without a local application data folder the cookie path keeps its default and the
    // configuration is still returned.
    if (auto local = platform::local_app_data_dir()) config.cookie_path = *local / "zebra" / ".cookie";
    config.timeout_secs = OWN_NODE_TIMEOUT_SECS;
    config.mode = RpcMode::OwnNode;
    return config;
}

std::expected<RpcConfig, WalletError> RpcConfig::custom(std::string_view url_text)
{
    RpcConfig config;
    config.url = trim_custom_url(url_text);
    config.timeout_secs = REMOTE_NODE_TIMEOUT_SECS;
    config.mode = RpcMode::Custom;
    // The mode must be set before this call, because it selects both the rule and the kind of
    // error.
    if (auto checked = check_node_url(config); !checked) return std::unexpected(checked.error());
    return config;
}

std::expected<RpcConfig, WalletError> RpcConfig::public_node(chain::Network network)
{
    if (network != chain::Network::Testnet) return std::unexpected(WalletError::no_public_node(network));
    RpcConfig config;
    config.url = std::string(PUBLIC_TESTNET_NODE_URL);
    config.timeout_secs = REMOTE_NODE_TIMEOUT_SECS;
    config.mode = RpcMode::Public;
    return config;
}

std::string trim_custom_url(std::string_view text)
{
    std::string_view trimmed = platform::trim_unicode_whitespace(text);
    while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
    return std::string(trimmed);
}

std::expected<void, WalletError> check_node_url(const RpcConfig& config)
{
    if (passes_rules(config)) return {};
    return std::unexpected(node_url_error(config));
}

WalletError node_url_error(const RpcConfig& config)
{
    if (config.mode == RpcMode::OwnNode) return WalletError::non_loopback_rpc(config.url);
    return WalletError::invalid_node_url(config.url);
}

std::string describe_node(const RpcConfig& config)
{
    switch (config.mode) {
    case RpcMode::Public: return "public node " + config.url;
    case RpcMode::OwnNode: return "your node at " + config.url;
    case RpcMode::Custom: return "node at " + config.url;
    }
    return "node at " + config.url;
}

}  // namespace wallet
