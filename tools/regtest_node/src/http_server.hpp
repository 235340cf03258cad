#pragma once
// The node's HTTP side on 127.0.0.1, on cpp-httplib: JSON-RPC 2.0 requests
// and batches by POST on any path, the "/health" page by GET, Basic
// authentication against the cookie when one is set (the health page needs
// none), planned faults, a fixed pool of connection threads and a cap on
// request bodies.
//
// Error answers follow the node family: a single request that fails is
// answered with HTTP 500 (404 for an unknown method, 400 for a request that
// is not one) and its JSON-RPC error; a batch always with 200.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "tools/regtest_node/src/faults.hpp"
#include "tools/regtest_node/src/rpc_methods.hpp"

namespace httplib {
class Server;
}

namespace regtest {

struct HttpLimits {
    std::size_t threads = 8;
    std::size_t max_body_bytes = 8u * 1024 * 1024;
    std::size_t max_batch = 1000;
};

class HttpServer {
public:
    // authorization: the whole expected "Authorization" header value, or
    // none to need no authentication.
    HttpServer(RpcMethods& methods, FaultPlan& faults, std::optional<std::string> authorization, HttpLimits limits);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds 127.0.0.1:port (0: a free port) and serves on a thread of its
    // own; the port it listens on.
    [[nodiscard]] std::expected<std::uint16_t, std::string> start(std::uint16_t port);
    void stop();

    // The answer body and HTTP status for one POST body (no faults, no
    // authentication): what the server sends.
    std::pair<int, std::string> answer(const std::string& body);

private:
    RpcMethods& m_methods;
    FaultPlan& m_faults;
    std::optional<std::string> m_authorization;
    HttpLimits m_limits;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
};

// Standard Base64 with padding.
std::string base64(std::string_view bytes);

}  // namespace regtest
