#pragma once
// HttpAgent: the HTTP client under the node client, on libcurl. One agent per
// RpcClient, safe for use from several threads: each request takes an idle
// handle from the agent's pool (with its kept connection) or makes one; one
// idle connection per origin is kept.
//
// Redirects are never followed, only http and https are spoken, and an
// answer body is read up to a fixed size; anything larger is a failure.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/src/secret.hpp"

namespace wallet {

struct HttpAnswer {
    long status = 0;
    std::string body;
    std::optional<std::string> retry_after;  // the last Retry-After header's value
};

enum class HttpFailureKind : std::uint8_t {
    NameResolution,  // the host name could not be resolved
    Connection,      // no connection could be made
    TooLarge,        // the answer body exceeded the agent's limit
    Other,           // time-out, broken connection, TLS, ...
};

struct HttpFailure {
    HttpFailureKind kind = HttpFailureKind::Other;
    std::string text;  // the HTTP client's description
    bool answer_started = false;  // an answer's status line had arrived (the body failed)
};

struct HttpAgentSettings {
    std::uint64_t timeout_secs = 15;       // overall time-out of one request, at least 1
    bool keep_connections = true;          // false: a new connection for every request
    std::size_t max_body_bytes = 0;        // the largest answer body read
    // Reach the host directly, never through a proxy of the environment
    // (http_proxy, https_proxy, all_proxy); otherwise those are honoured.
    bool direct = false;
    std::string user_agent;
};

class HttpAgent {
public:
    explicit HttpAgent(HttpAgentSettings settings);
    ~HttpAgent();
    HttpAgent(const HttpAgent&) = delete;
    HttpAgent& operator=(const HttpAgent&) = delete;

    // POST with "content-type: application/json" and, when given, the
    // authorization header value. Every copy of that value made here is
    // wiped before the call returns. The answer's body is read into
    // `body_buffer`, emptied first: a buffer kept from an earlier answer
    // takes the next one without new memory.
    [[nodiscard]] std::expected<HttpAnswer, HttpFailure> post_json(const std::string& url, std::string_view body,
                                                                   const platform::SecretString* authorization,
                                                                   std::string body_buffer = {});
    [[nodiscard]] std::expected<HttpAnswer, HttpFailure> get(const std::string& url);

private:
    struct Pool;
    HttpAgentSettings m_settings;
    std::unique_ptr<Pool> m_pool;

    std::expected<HttpAnswer, HttpFailure> perform(const std::string& url, std::optional<std::string_view> post_body,
                                                   const platform::SecretString* authorization, std::string body_buffer);
};

}  // namespace wallet
