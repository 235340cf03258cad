#pragma once
// The node settings stored in the wallet: URL, cookie file, time-out and the
// kind of node.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "chain_protocol/src/value/network.hpp"
#include "wallet/src/error.hpp"

namespace wallet {

enum class RpcMode : std::uint8_t { Public = 0, OwnNode = 1, Custom = 2 };

inline constexpr std::uint64_t DEFAULT_RPC_TIMEOUT_SECS = 15;

struct RpcConfig {
    std::string url;
    std::optional<std::filesystem::path> cookie_path;
    std::uint64_t timeout_secs = DEFAULT_RPC_TIMEOUT_SECS;
    RpcMode mode = RpcMode::OwnNode;

    // The presets of the three kinds of node (built in wallet/src/rpc/endpoint.cpp).
    // The user's own node on the loopback address, with its cookie file.
    static RpcConfig own_node(chain::Network network);
    // A custom node: the trimmed text, checked against the node-URL rules.
    static std::expected<RpcConfig, WalletError> custom(std::string_view url_text);
    // The built-in public node; only the test network has one.
    static std::expected<RpcConfig, WalletError> public_node(chain::Network network);

    bool operator==(const RpcConfig&) const = default;
};

}  // namespace wallet
