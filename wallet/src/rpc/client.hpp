#pragma once
// RpcClient: JSON-RPC 2.0 to one node over HTTP or HTTPS. It authenticates to
// the user's own node with the node's cookie file, waits and retries while a
// public or custom node is busy or briefly unreachable, sends batches of up to
// 50 calls, and probes the node's "/health" page. Every failure is a
// WalletError whose text starts with the node's description.
//
// A client is built for one piece of work (a sync phase, a broadcast, a node
// test) and may be shared by reference between threads during it.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "wallet/src/error.hpp"
#include "wallet/src/records/rpc_config.hpp"

namespace wallet {

inline constexpr std::string_view RPC_USER_AGENT = "vorlane-wallet/0.2.1";
// The most calls sent in one batch request.
inline constexpr std::size_t RPC_BATCH_LIMIT = 50;
// The largest answer body read from a node: room for a batch of 50 blocks of
// the largest size in hex, and a bound on what a node can make us hold.
inline constexpr std::size_t MAX_ANSWER_BYTES = 256u * 1024 * 1024;
// The longest wait before a retry, in seconds.
inline constexpr std::uint64_t MAX_RETRY_WAIT_SECS = 60;

// Waits before retries go through this, so tests never wait for real.
using RetrySleeper = std::function<void(std::chrono::seconds)>;

struct RpcClientOptions {
    RetrySleeper sleeper;  // empty: sleep the calling thread
    std::size_t max_answer_bytes = MAX_ANSWER_BYTES;
};

// One call of a batch.
struct RpcCall {
    std::string method;
    nlohmann::json params;  // a JSON array in every use
};

// One entry per call, in call order: the call's result or its error.
using BatchResult = std::vector<std::expected<nlohmann::json, WalletError>>;

// What a node's "/health" page reports; every member may be absent.
struct NodeHealth {
    std::optional<std::uint32_t> height;
    std::optional<std::uint32_t> peers;
    std::optional<bool> synced;
    std::optional<std::uint32_t> network_height;

    bool operator==(const NodeHealth&) const = default;
};

class RpcClient {
public:
    // Checks the configuration against the node-URL rules first.
    [[nodiscard]] static std::expected<RpcClient, WalletError> create(RpcConfig config, RpcClientOptions options = {});

    RpcClient(RpcClient&&) noexcept;
    RpcClient& operator=(RpcClient&&) noexcept;
    ~RpcClient();

    const RpcConfig& config() const noexcept;
    bool retries_enabled() const noexcept;  // false for the own node
    bool batches_enabled() const noexcept;  // cleared for good by a failed batch

    // The request object {"id":n,"jsonrpc":"2.0","method":..,"params":..};
    // takes the next id.
    [[nodiscard]] nlohmann::json request(std::string_view method, nlohmann::json params);

    // One request with waits and retries; the "result" or the error.
    [[nodiscard]] std::expected<nlohmann::json, WalletError> call(std::string_view method, nlohmann::json params);
    // Like call, but repeated only after a 429 answer (broadcasts).
    [[nodiscard]] std::expected<nlohmann::json, WalletError> call_once(std::string_view method, nlohmann::json params);
    // Sends a request or a batch array; the node's whole answer.
    [[nodiscard]] std::expected<nlohmann::json, WalletError> post(const nlohmann::json& body, bool retry);

    // Many calls in batches of at most 50, falling back to single requests
    // for good when the node does not answer batches properly.
    [[nodiscard]] std::expected<BatchResult, WalletError> call_batch(const std::vector<RpcCall>& calls);

    // The node's "/health" page; none when the node has none.
    [[nodiscard]] std::expected<std::optional<NodeHealth>, WalletError> health();

private:
    struct Impl;
    explicit RpcClient(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;

    std::expected<nlohmann::json, WalletError> call_with(std::string_view method, nlohmann::json params, bool retry);
};

// The request object for the client's next id.
[[nodiscard]] nlohmann::json rpc_request(RpcClient& client, std::string_view method, nlohmann::json params);

// The answer's "result", or Rpc built from a non-null "error".
[[nodiscard]] std::expected<nlohmann::json, WalletError> parse_rpc_answer(const nlohmann::json& answer);

// Trimmed, and cut to 200 characters followed by "…" when longer.
[[nodiscard]] std::string shorten_text(std::string_view text);

// A Retry-After value in whole seconds: optional "+", decimal digits within
// 64 bits, white space around. None for anything else (dates included).
[[nodiscard]] std::optional<std::uint64_t> parse_retry_after(std::string_view value);

// For each value: its "id" when it is an object with a non-negative integer
// "id", else 0.
[[nodiscard]] std::vector<std::uint64_t> batch_answer_ids(const std::vector<nlohmann::json>& values);

// The elements of a batch answer by id; a later element with the same id
// replaces the earlier one; elements without a usable id are dropped.
[[nodiscard]] std::map<std::uint64_t, nlohmann::json> index_batch_answers(nlohmann::json answers);

// The request body as sent: compact JSON, invalid UTF-8 replaced.
[[nodiscard]] std::string compact_json(const nlohmann::json& value);

// Reading JSON from a node: the parsed value or the reader's error text.
[[nodiscard]] std::expected<nlohmann::json, std::string> read_json(std::string_view text);

// Whether a JSON value is a non-negative integer, and its value.
[[nodiscard]] std::optional<std::uint64_t> json_non_negative_integer(const nlohmann::json& value);

}  // namespace wallet
