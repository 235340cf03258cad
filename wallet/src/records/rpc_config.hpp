#pragma once
// The node settings stored in the wallet: URL, cookie file, time-out and the
// kind of node.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace wallet {

enum class RpcMode : std::uint8_t { Public = 0, OwnNode = 1, Custom = 2 };

inline constexpr std::uint64_t DEFAULT_RPC_TIMEOUT_SECS = 15;

struct RpcConfig {
    std::string url;
    std::optional<std::filesystem::path> cookie_path;
    std::uint64_t timeout_secs = DEFAULT_RPC_TIMEOUT_SECS;
    RpcMode mode = RpcMode::OwnNode;

    bool operator==(const RpcConfig&) const = default;
};

}  // namespace wallet
