/*
 * Turns HTTP requests into calls on the RPC methods and their outcomes into JSON answers. start()
 * registers the handlers, binds the port and runs the accept loop on m_thread, and stop() ends
 * that loop before the server is freed. A handler first lets a planned fault act; a POST then
 * passes the authorization check, and answer() parses the body and runs what it holds. The
 * handlers run on pool threads, several at once, while answer() itself keeps no state between
 * calls.
 */
#include "tools/regtest_node/src/http_server.hpp"

#include <httplib.h>

#include <thread>

namespace regtest {

using nlohmann::json;

namespace {

json error_json(const RpcError& e) { return json{{"code", e.code}, {"message", e.message}}; }

// Writes both "result" and "error" whatever the outcome, one of them null, so a client can read
// either key without checking that it exists.
json answer_json(const json& id, Outcome<json> outcome)
{
    json answer = json::object();
    if (outcome) {
        answer["result"] = std::move(*outcome);
        answer["error"] = nullptr;
    } else {
        answer["result"] = nullptr;
        answer["error"] = error_json(outcome.error());
    }
    answer["id"] = id;
    return answer;
}

// Any other code gives 500, including the one answer() makes from an exception.
int status_for(const RpcError& e)
{
    if (e.code == RPC_METHOD_NOT_FOUND) return 404;
    if (e.code == RPC_INVALID_REQUEST) return 400;
    return 500;
}

// Compares without an early exit, so that the time taken says nothing about
// where a guessed cookie differs.
bool same_secret(const std::string& a, const std::string& b)
{
    // The loop indexes both strings by the length of a, so the sizes must match first.
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// The method of a lone JSON-RPC request; empty for anything else.
std::string lone_method(const std::string& body)
{
    // With exceptions turned off, text that is not JSON gives a discarded value, which is no
    // object and so yields an empty method.
    const json request = json::parse(body, nullptr, false);
    if (!request.is_object()) return {};
    const auto method = request.find("method");
    return method != request.end() && method->is_string() ? method->get<std::string>() : std::string();
}

}  // namespace

std::string base64(std::string_view bytes)
{
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Three bytes make 24 bits, cut from the top into four 6-bit digits: "Man" is 0x4D616E, digits
    // 19, 22, 5 and 46, so "TWFu".
    for (; i + 3 <= bytes.size(); i += 3) {
        // The casts to uint8_t keep bytes above 0x7F from being sign-extended where char is
        // signed.
        const std::uint32_t v = (std::uint8_t(bytes[i]) << 16) | (std::uint8_t(bytes[i + 1]) << 8) | std::uint8_t(bytes[i + 2]);
        for (int s = 18; s >= 0; s -= 6) out.push_back(digits[(v >> s) & 63]);
    }
    const std::size_t rest = bytes.size() - i;
    // One or two bytes left over fill the top of a last group and "=" stands for the digits they
    // do not reach: "M" gives "TQ==" and "Ma" gives "TWE=".
    if (rest) {
        std::uint32_t v = std::uint8_t(bytes[i]) << 16;
        if (rest == 2) v |= std::uint8_t(bytes[i + 1]) << 8;
        out.push_back(digits[(v >> 18) & 63]);
        out.push_back(digits[(v >> 12) & 63]);
        out.push_back(rest == 2 ? digits[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

HttpServer::HttpServer(RpcMethods& methods, FaultPlan& faults, std::optional<std::string> authorization,
                       HttpLimits limits)
    : m_methods(methods), m_faults(faults), m_authorization(std::move(authorization)), m_limits(limits)
{
}

// Destroying a thread that is still joinable would end the program, so the server is stopped
// first.
HttpServer::~HttpServer() { stop(); }

// Runs a lone request or the members of a batch in order on the calling thread. The replace
// handler in the dumps puts a replacement character where a string is not valid UTF-8, where the
// default would throw.
std::pair<int, std::string> HttpServer::answer(const std::string& body)
{
    const json request = json::parse(body, nullptr, false);
    if (request.is_discarded())
        return {500, answer_json(nullptr, rpc_fail(RPC_PARSE_ERROR, "Parse error")).dump(-1, ' ', false, json::error_handler_t::replace)};

    // Hands back the error beside the answer, because a lone request turns it into an HTTP status
    // while a batch needs only the answer.
    auto one = [&](const json& r) -> std::pair<json, std::optional<RpcError>> {
        if (!r.is_object() || !r.contains("method") || !r["method"].is_string()) {
            const RpcError e{RPC_INVALID_REQUEST, "Invalid Request object"};
            return {answer_json(r.is_object() ? r.value("id", json()) : json(), std::unexpected(e)), e};
        }
        // A request without an id is still answered, with a null id, and missing params become an
        // empty array.
        const json id = r.value("id", json());
        const json params = r.value("params", json::array());
        Outcome<json> result = [&]() -> Outcome<json> {
            // An exception becomes the error of this one request, so the other members of a batch
            // still get their answers.
            try {
                return m_methods.call(r["method"].get<std::string>(), params);
            } catch (const std::exception& e) {
                return rpc_fail(RPC_MISC_ERROR, e.what());
            }
        }();
        // The error is copied out before result is moved into the answer.
        std::optional<RpcError> error;
        if (!result) error = result.error();
        return {answer_json(id, std::move(result)), error};
    };

    if (request.is_array()) {
        // An empty or oversized batch is refused as a whole, before any member has run.
        if (request.empty() || request.size() > m_limits.max_batch)
            return {400, answer_json(nullptr, rpc_fail(RPC_INVALID_REQUEST, "Invalid Request")).dump(-1, ' ', false, json::error_handler_t::replace)};
        json answers = json::array();
        for (const auto& r : request) answers.push_back(std::move(one(r).first));
        return {200, answers.dump(-1, ' ', false, json::error_handler_t::replace)};
    }
    auto [a, error] = one(request);
    return {error ? status_for(*error) : 200, a.dump(-1, ' ', false, json::error_handler_t::replace)};
}

std::expected<std::uint16_t, std::string> HttpServer::start(std::uint16_t port)
{
    m_server = std::make_unique<httplib::Server>();
    httplib::Server& server = *m_server;
    const std::size_t threads = std::max<std::size_t>(m_limits.threads, 1);
    server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    server.set_payload_max_length(m_limits.max_body_bytes);
    server.set_keep_alive_max_count(100);
    server.set_keep_alive_timeout(2);
    server.set_read_timeout(10);
    server.set_write_timeout(30);

    // A planned fault answers in place of the node; true when it did.
    auto apply_fault = [this](const httplib::Request& req, httplib::Response& res) -> bool {
        // With nothing planned the body is not read for its method.
        if (m_faults.pending() == 0) return false;
        // A GET passes an empty method, which matches only faults that name none.
        const auto fault = m_faults.next(req.method == "POST" ? lone_method(req.body) : std::string());
        if (!fault) return false;
        switch (fault->kind) {
        case FaultKind::Status:
            res.status = fault->status;
            res.set_content("injected fault", "text/plain");
            return true;
        case FaultKind::Delay:
            // The sleep holds one pool thread; returning false then lets the normal answer follow.
            std::this_thread::sleep_for(fault->delay);
            return false;
        case FaultKind::BadJson:
            res.status = 200;
            res.set_content("{\"result\": not json", "application/json");
            return true;
        case FaultKind::Drop:
            // The headers go out, then the connection closes before the body.
            res.set_content_provider(
                64, "application/json", [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
            return true;
        }
        return false;
    };

    // Both handlers copy apply_fault, a local of start(), because they run after start() has
    // returned.
    server.Get(R"(.*/health)", [this, apply_fault](const httplib::Request& req, httplib::Response& res) {
        if (apply_fault(req, res)) return;
        res.set_content(m_methods.health().dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
    });
    server.Post(R"(.*)", [this, apply_fault](const httplib::Request& req, httplib::Response& res) {
        if (apply_fault(req, res)) return;
        // A fault is applied before this check, so a request uses one up whether or not its cookie
        // is right.
        if (m_authorization && !same_secret(req.get_header_value("Authorization"), *m_authorization)) {
            res.status = 401;
            res.set_header("WWW-Authenticate", "Basic realm=\"jsonrpc\"");
            return;
        }
        auto [status, body] = answer(req.body);
        res.status = status;
        res.set_content(body, "application/json");
    });

    int bound = 0;
    if (port == 0) {
        bound = server.bind_to_any_port("127.0.0.1");
        if (bound <= 0) return std::unexpected("cannot bind 127.0.0.1");
    } else {
        if (!server.bind_to_port("127.0.0.1", port)) return std::unexpected("cannot bind 127.0.0.1:" + std::to_string(port));
        bound = port;
    }
    // The lambda refers to the server owned by m_server, which stays valid because stop() joins
    // this thread before resetting the pointer.
    m_thread = std::thread([&server] { server.listen_after_bind(); });
    // Until it runs, a stop would not reach it.
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return static_cast<std::uint16_t>(bound);
}

void HttpServer::stop()
{
    // The order matters: stopping makes the accept loop return, the join waits for it, and only
    // then is the server freed. A second call finds neither server nor thread and does nothing.
    if (m_server) m_server->stop();
    if (m_thread.joinable()) m_thread.join();
    m_server.reset();
}

}  // namespace regtest
