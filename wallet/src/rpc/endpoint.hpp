#pragma once
// Node endpoints: the URL rules every node configuration must pass before a
// request is sent, and the node's description that failure texts start with.
// The presets themselves are RpcConfig::own_node, ::custom and ::public_node.

#include <expected>
#include <string>
#include <string_view>

#include "wallet/src/error.hpp"
#include "wallet/src/records/rpc_config.hpp"

namespace wallet {

// The test network's public node.
inline constexpr std::string_view PUBLIC_TESTNET_NODE_URL = "https://testnet-node.vorlane.org";
inline constexpr std::uint64_t OWN_NODE_TIMEOUT_SECS = 15;
inline constexpr std::uint64_t REMOTE_NODE_TIMEOUT_SECS = 30;

struct ParsedUrl;

// Whether the URL's host is loopback: "localhost" in any letter case, an
// IPv4 address 127.x.x.x or the IPv6 address ::1.
[[nodiscard]] bool is_loopback(const ParsedUrl& url) noexcept;

// Nothing when the configuration passes the URL rules of its mode, else the
// error of node_url_error.
[[nodiscard]] std::expected<void, WalletError> check_node_url(const RpcConfig& config);

// NonLoopbackRpc with the URL for the own node, InvalidNodeUrl otherwise.
[[nodiscard]] WalletError node_url_error(const RpcConfig& config);

// "public node <url>", "your node at <url>" or "node at <url>".
[[nodiscard]] std::string describe_node(const RpcConfig& config);

// Unicode white space off both ends, then trailing "/" characters.
[[nodiscard]] std::string trim_custom_url(std::string_view text);

}  // namespace wallet
