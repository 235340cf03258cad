#pragma once
// The node settings stored in the wallet: URL, cookie file, time-out and the
// kind of node.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "chain_protocol/src/value/network.hpp"
#include "wallet/src/error.hpp"
#include "wallet/src/json/reader.hpp"
#include "wallet/src/json/writer.hpp"

namespace wallet {

enum class RpcMode : std::uint8_t { Public = 0, OwnNode = 1, Custom = 2 };

// Variant names in order, as written in JSON.
inline constexpr std::array<std::string_view, 3> RPC_MODE_NAMES{"Public", "OwnNode", "Custom"};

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

// JSON: {"url":..,"cookie_path":..|null,"timeout_secs":..,"mode":".."}.
// Writing fails (Internal) only for a cookie path without a UTF-8 form.
[[nodiscard]] std::expected<void, WalletError> write_rpc_config(json::Writer& w, const RpcConfig& config);
json::Result<RpcConfig> read_rpc_config(json::Reader& r);
json::Result<RpcMode> read_rpc_mode(json::Reader& r);
json::Result<chain::Network> read_network(json::Reader& r);

}  // namespace wallet
