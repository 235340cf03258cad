#pragma once
// The node check: is the node on the wallet's chain and consensus branch, what
// are its tip and peers; the sentence that says why the wallet may not send
// yet; and the node test of the settings page.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "chain_protocol/src/value/network.hpp"
#include "wallet/src/error.hpp"
#include "wallet/src/records/rpc_config.hpp"
#include "wallet/src/rpc/client.hpp"

namespace wallet {

// The hash of the regression-test chain's block 0 as getblockhash writes it.
inline constexpr std::string_view REGTEST_GENESIS_HASH =
    "029f11d80ef9765602235e1bc9727e3eb6ba20839319f761fee920d63401e327";
// A node status older than this no longer lets the wallet send.
inline constexpr std::uint64_t NODE_STATUS_MAX_AGE_SECS = 600;

struct NodeStatus {
    std::optional<double> verification_progress;
    std::optional<std::string> best_block_hash;
    std::optional<std::uint32_t> peers;
    std::uint64_t checked_at = 0;  // Unix seconds
    std::optional<NodeHealth> health;
    std::uint32_t blocks = 0;  // the node's tip height
    std::string chain;         // as the node reports it

    bool operator==(const NodeStatus&) const = default;
};

struct NodeTestReport {
    std::optional<double> verification_progress;
    std::optional<std::string> chain;  // the node's chain, or the mismatch label
    std::optional<std::string> best_block_hash;
    std::optional<std::string> error;  // display text of the failure
    std::optional<std::uint32_t> blocks;
    std::optional<std::uint32_t> peers;
    std::optional<NodeHealth> health;
    bool reached = false;
    bool chain_ok = false;
    bool ready = false;
    bool busy = false;
    RpcMode mode = RpcMode::OwnNode;

    bool operator==(const NodeTestReport&) const = default;
};

// What the readiness rule needs of the wallet's scan state.
struct ScanHeights {
    bool has_scan_tip = false;
    std::uint32_t scanned_height = 0;
    std::uint32_t transparent_height = 0;
    bool addresses_awaiting_query = false;  // issued by the last sync, not yet asked about
};

[[nodiscard]] std::expected<NodeStatus, WalletError> check_node_chain(RpcClient& client, chain::Network network,
                                                                      bool full_check);

// getpeerinfo: the peers not reported as other than "connected"; none when
// the call fails or its answer is not an array.
[[nodiscard]] std::optional<std::uint32_t> count_connected_peers(RpcClient& client);

// Nothing when the wallet may send, else NotSynced with the reason.
[[nodiscard]] std::expected<void, WalletError> node_status_text(chain::Network network, RpcMode mode,
                                                                const ScanHeights& scan,
                                                                const std::optional<NodeStatus>& status,
                                                                std::uint64_t now);

// Builds a client for a copy of the settings and runs the full check.
[[nodiscard]] NodeTestReport test_node(const RpcConfig& config, chain::Network network,
                                       RpcClientOptions options = {});

}  // namespace wallet
