#pragma once
// TestNode: a small scriptable node that speaks JSON-RPC over HTTP/1.1 on
// 127.0.0.1, on a port the system picks. Tests start one, tell it how to
// answer (by method, with canned or computed results, or with scripted raw
// HTTP replies), talk to it through the real client and then look at what it
// received.
//
// How a request is answered, first match wins:
//   1. the next scripted reply queued with push_reply (consumed);
//   2. the raw handler, when it returns a reply;
//   3. GET on a path ending in "/health": the health reply (404 when unset);
//   4. a POST body that is a JSON-RPC request or batch: every request is
//      answered by its method's handler; an unknown method gets the error
//      -32601 "Method not found". Batch answers come in the configured order.
//   5. anything else: 400 with a text body.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace testnode {

struct HttpRequest {
    std::string method;  // "POST", "GET"
    std::string target;  // "/", "/rpc/health"
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case, in order
    std::string body;
    std::size_t connection = 0;  // the connection that carried it, counted from 1

    // The first header of that name (any case), if any.
    std::optional<std::string> header(std::string_view name) const;
    // The body read as JSON (discarded value when it is not JSON).
    nlohmann::json json() const;
};

struct HttpReply {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // added after the standard ones
    std::chrono::milliseconds delay{0};                        // wait before answering
    bool close_without_answer = false;  // close the connection instead of answering
    bool close_after = false;           // close the connection after answering
    // Announce this body length instead of the real one, then close (a
    // truncated answer when it is longer than the body).
    std::optional<std::size_t> declared_length;
    // Send exactly these bytes instead of a formed HTTP answer, then close.
    std::optional<std::string> raw;

    static HttpReply json(const nlohmann::json& body, int status = 200);
    static HttpReply text(int status, std::string body);
};

// The outcome of one JSON-RPC method call.
struct MethodAnswer {
    nlohmann::json result;
    std::optional<nlohmann::json> error;

    static MethodAnswer ok(nlohmann::json result);
    static MethodAnswer fail(std::int64_t code, std::string message);
};

using MethodHandler = std::function<MethodAnswer(const nlohmann::json& params)>;
using RawHandler = std::function<std::optional<HttpReply>(const HttpRequest&)>;

enum class BatchOrder { Same, Reversed };

class TestNode {
public:
    TestNode();  // listening when it returns
    ~TestNode();
    TestNode(const TestNode&) = delete;
    TestNode& operator=(const TestNode&) = delete;

    std::uint16_t port() const;
    std::string url() const;  // "http://127.0.0.1:<port>"

    // JSON-RPC answering by method name.
    void on(const std::string& method, MethodHandler handler);
    void on_result(const std::string& method, nlohmann::json result);
    void on_error(const std::string& method, std::int64_t code, std::string message);
    void set_batch_order(BatchOrder order);
    // The status code that JSON-RPC answers are sent with (200 unless set).
    void set_rpc_status(int status);

    // The reply to GET .../health; none (the default) answers 404.
    void set_health(std::optional<HttpReply> reply);

    // Scripted replies, each used once, in order, before normal answering.
    void push_reply(HttpReply reply);
    void push_replies(std::size_t count, const HttpReply& reply);
    void set_raw_handler(RawHandler handler);

    // What was received so far, in order of arrival.
    std::vector<HttpRequest> requests() const;
    std::size_t request_count() const;
    std::size_t connection_count() const;
    // The threads kept for connections: one per open connection, and at
    // most the ended ones since the last connection was accepted.
    std::size_t connection_threads() const;
    // The connections whose thread has not ended yet. A connection's thread
    // ends on its own after the client has read the last answer, so a test
    // waits for this to reach the number it expects.
    std::size_t open_connections() const;
    // Calls of one JSON-RPC method, counting the requests inside batches.
    std::size_t method_count(const std::string& method) const;
    void clear_requests();

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// The JSON-RPC answer object {"result":..,"error":..,"id":..} for one request.
nlohmann::json rpc_answer(const nlohmann::json& id, const MethodAnswer& answer);

}  // namespace testnode
