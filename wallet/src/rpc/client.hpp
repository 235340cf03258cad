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
#include <type_traits>
#include <vector>

#include "wallet/src/error.hpp"
#include "wallet/src/json/value.hpp"
#include "wallet/src/json/writer.hpp"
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

// A call's parameters: the compact JSON text of an array.
using RpcParams = std::string;

// The parameter array of the given strings and integers, in order.
template <class... Args>
[[nodiscard]] RpcParams rpc_params(const Args&... args);

// One call of a batch.
struct RpcCall {
    std::string method;
    RpcParams params;
};

// A request object as sent, and its id.
struct RpcRequest {
    std::uint64_t id = 0;
    std::string body;
};

// One entry per call, in call order: the call's result or its error.
using BatchResult = std::vector<std::expected<json::Value, WalletError>>;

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
    [[nodiscard]] RpcRequest request(std::string_view method, std::string_view params);

    // One request with waits and retries; the "result" or the error.
    [[nodiscard]] std::expected<json::Value, WalletError> call(std::string_view method, std::string_view params);
    // Like call, but repeated only after a 429 answer (broadcasts).
    [[nodiscard]] std::expected<json::Value, WalletError> call_once(std::string_view method, std::string_view params);
    // Sends a request object or a batch array (its compact JSON text); the
    // node's whole answer.
    [[nodiscard]] std::expected<json::Value, WalletError> post(std::string_view body, bool retry);

    // Many calls in batches of at most 50, falling back to single requests
    // for good when the node does not answer batches properly.
    [[nodiscard]] std::expected<BatchResult, WalletError> call_batch(const std::vector<RpcCall>& calls);

    // The node's "/health" page; none when the node has none. A number that
    // 32 bits do not hold is the node's error ("/health <key> out of range:
    // <n>"), never its low 32 bits.
    [[nodiscard]] std::expected<std::optional<NodeHealth>, WalletError> health();

private:
    struct Impl;
    explicit RpcClient(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;

    std::expected<json::Value, WalletError> call_with(std::string_view method, std::string_view params, bool retry);
};

// The request object for the client's next id.
[[nodiscard]] RpcRequest rpc_request(RpcClient& client, std::string_view method, std::string_view params);

// The answer's "result", or Rpc built from a non-null "error" (its message
// through shorten_text).
[[nodiscard]] std::expected<json::Value, WalletError> parse_rpc_answer(const json::Value& answer);

// Trimmed, and cut to 200 characters followed by "…" when longer.
[[nodiscard]] std::string shorten_text(std::string_view text);

// A Retry-After value in whole seconds: optional "+", decimal digits within
// 64 bits, white space around. None for anything else (dates included).
[[nodiscard]] std::optional<std::uint64_t> parse_retry_after(std::string_view value);

// For each value: its "id" when it is an object with a non-negative integer
// "id", else 0.
[[nodiscard]] std::vector<std::uint64_t> batch_answer_ids(const std::vector<json::Value>& values);

// The elements of a batch answer by id; a later element with the same id
// replaces the earlier one; elements without a usable id are dropped.
[[nodiscard]] std::map<std::uint64_t, json::Value> index_batch_answers(const json::Value& answers);

// Reading JSON from a node (checked without recursion, nesting at most
// json::MAX_VALUE_DEPTH deep): the value or the reader's error text.
[[nodiscard]] std::expected<json::Value, std::string> read_json(std::string text);
[[nodiscard]] std::expected<json::Value, std::string> read_json(std::shared_ptr<const std::string> text);

// ---------------------------------------------------------------------------

namespace detail {
inline void write_param(json::Writer& w, std::string_view text)
{
    w.string(text);
}
inline void write_param(json::Writer& w, const char* text)
{
    w.string(text);
}
inline void write_param(json::Writer& w, const std::string& text)
{
    w.string(text);
}
template <class N>
    requires(std::is_integral_v<N> && !std::is_same_v<N, bool>)
void write_param(json::Writer& w, N value)
{
    if constexpr (std::is_signed_v<N>)
        w.i64(static_cast<std::int64_t>(value));
    else
        w.u64(static_cast<std::uint64_t>(value));
}
}  // namespace detail

template <class... Args>
RpcParams rpc_params(const Args&... args)
{
    json::Writer w;
    w.begin_array();
    (detail::write_param(w, args), ...);
    w.end_array();
    return w.take();
}

}  // namespace wallet
