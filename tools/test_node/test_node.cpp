/*
 * Runs a small HTTP/1.1 server inside the test process, so that a real client can be tested
 * against chosen answers. One acceptor thread takes connections and starts a thread for each; that
 * thread reads requests in a loop, records each one, works out a reply and writes it. The test's
 * thread changes the answers and reads the records through TestNode, and all of them meet in one
 * State guarded by one mutex. Handlers supplied by the test run with that mutex released. Shutdown
 * sets a flag, wakes the blocked threads, then joins the acceptor before the connection threads.
 */
#include "tools/test_node/test_node.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace testnode {

namespace {

// Changes the letters A to Z only, so the outcome does not depend on the locale and other bytes
// pass through as they are.
std::string lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Returns a view into the caller's text, so the result lives only as long as that text does.
std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Codes outside the list still get a phrase, so a test may use any number and the status line
// keeps its three parts.
std::string_view reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Status";
    }
}

// send may take only part of the data, so the loop drops what was taken and offers the rest.
// MSG_NOSIGNAL makes a connection closed by the client come back as an error here, where a SIGPIPE
// would by default end the whole test process.
bool send_all(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

// Only the wanted name is lowered: serve already stored the header names in lower case, so an
// exact comparison is enough.
std::optional<std::string> HttpRequest::header(std::string_view name) const
{
    const std::string key = lower(name);
    for (const auto& [k, v] : headers)
        if (k == key) return v;
    return std::nullopt;
}

// The false argument turns parse exceptions off. A discarded value is neither an object nor an
// array, which is how answer and method_count pass over bodies that are not JSON.
nlohmann::json HttpRequest::json() const
{
    return nlohmann::json::parse(body, nullptr, false);
}

HttpReply HttpReply::json(const nlohmann::json& body, int status)
{
    HttpReply reply;
    reply.status = status;
    reply.body = body.dump();
    return reply;
}

HttpReply HttpReply::text(int status, std::string body)
{
    HttpReply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

// Success is marked by the empty error, not by the result, so a null result is still a success.
MethodAnswer MethodAnswer::ok(nlohmann::json result)
{
    return MethodAnswer{std::move(result), std::nullopt};
}

// A braced list of pairs that each start with a string becomes a JSON object, here
// {"code":..,"message":..}.
MethodAnswer MethodAnswer::fail(std::int64_t code, std::string message)
{
    return MethodAnswer{nullptr, nlohmann::json{{"code", code}, {"message", std::move(message)}}};
}

// Both members are present in each answer and one of them is null: a failure sends "result":null
// even if the answer also holds a result.
nlohmann::json rpc_answer(const nlohmann::json& id, const MethodAnswer& answer)
{
    nlohmann::json out = nlohmann::json::object();
    out["result"] = answer.error ? nlohmann::json(nullptr) : answer.result;
    out["error"] = answer.error ? *answer.error : nlohmann::json(nullptr);
    out["id"] = id;
    return out;
}

// The threads reach this object through a plain pointer or reference, so it must outlive them; the
// destructor joins them all before it lets go of it.
struct TestNode::State {
    int listen_fd = -1;
    // Set before the acceptor starts and not changed afterwards, which is why port() and url()
    // read it without the lock.
    std::uint16_t port = 0;
    std::thread acceptor;
    // Atomic because the loops read it without the lock. It is set with the lock held, so a thread
    // about to wait in wait_or_stop cannot miss the change.
    std::atomic<bool> stopping{false};

    // Guards the fields below while the threads run. It is not recursive, so nothing that locks it
    // again may be called while it is held.
    mutable std::mutex mutex;
    std::condition_variable stop_cv;
    std::map<std::string, MethodHandler> methods;
    BatchOrder batch_order = BatchOrder::Same;
    int rpc_status = 200;
    std::optional<HttpReply> health;
    std::deque<HttpReply> scripted;
    RawHandler raw_handler;
    std::vector<HttpRequest> received;
    std::size_t connections = 0;
    std::vector<int> open_fds;
    // One thread per open connection; a finished one is joined when the next
    // connection arrives, so a long-lived node keeps no more threads than
    // it has connections.
    std::map<std::size_t, std::thread> workers;
    // A thread cannot join itself, so it leaves its connection number here as its last act and
    // accept_loop joins it.
    std::vector<std::size_t> finished;

    HttpReply answer(const HttpRequest& request);
    MethodAnswer call(const nlohmann::json& request);
    void serve(int fd, std::size_t connection);
    void accept_loop();
    void wait_or_stop(std::chrono::milliseconds delay);
};

// Sleeps for a reply's delay but ends early on shutdown, so a reply delayed by a minute does not
// hold up the destructor for a minute.
void TestNode::State::wait_or_stop(std::chrono::milliseconds delay)
{
    std::unique_lock lock(mutex);
    stop_cv.wait_for(lock, delay, [&] { return stopping.load(); });
}

MethodAnswer TestNode::State::call(const nlohmann::json& request)
{
    if (!request.is_object() || !request.contains("method") || !request["method"].is_string())
        return MethodAnswer::fail(-32600, "Invalid Request");
    // The handler is copied under the lock and run after its release. It may therefore call back
    // into the node, for example to replace itself with on(), without a deadlock, and a slow one
    // does not block other connections.
    MethodHandler handler;
    {
        std::lock_guard lock(mutex);
        auto it = methods.find(request["method"].get<std::string>());
        if (it == methods.end()) return MethodAnswer::fail(-32601, "Method not found");
        handler = it->second;
    }
    // Handlers get an empty array when the request has no params, so they need not test for the
    // member's absence.
    const nlohmann::json params = request.contains("params") ? request["params"] : nlohmann::json::array();
    return handler(params);
}

HttpReply TestNode::State::answer(const HttpRequest& request)
{
    RawHandler raw;
    {
        std::lock_guard lock(mutex);
        // Scripted replies come before any look at the request: whichever request arrives next
        // uses one up, on any connection, health checks included.
        if (!scripted.empty()) {
            HttpReply reply = std::move(scripted.front());
            scripted.pop_front();
            return reply;
        }
        raw = raw_handler;
    }
    // Runs without the lock, like the method handlers. An empty optional means the handler passes,
    // and normal answering goes on.
    if (raw) {
        if (auto reply = raw(request)) return *reply;
    }
    if (request.method == "GET" && request.target.ends_with("/health")) {
        std::lock_guard lock(mutex);
        if (health) return *health;
        return HttpReply::text(404, "not found");
    }
    const nlohmann::json body = request.json();
    // Read before the method handler runs, so a handler that calls set_rpc_status changes the
    // status from the next request on, not that of its own answer.
    int status = 200;
    {
        std::lock_guard lock(mutex);
        status = rpc_status;
    }
    if (request.method == "POST" && body.is_object()) {
        return HttpReply::json(rpc_answer(body.value("id", nlohmann::json(nullptr)), call(body)), status);
    }
    // An empty batch does not count as a batch and falls through to the 400 below.
    if (request.method == "POST" && body.is_array() && !body.empty()) {
        nlohmann::json answers = nlohmann::json::array();
        for (const auto& element : body) {
            // An element that is not an object has no id to echo; it gets a null id and, from
            // call, the error -32600.
            const nlohmann::json id = element.is_object() ? element.value("id", nlohmann::json(nullptr)) : nullptr;
            answers.push_back(rpc_answer(id, call(element)));
        }
        // Read after the handlers have run. Each answer keeps its own id, so ids 1, 2, 3 leave as
        // 3, 2, 1 when reversed and the client has to match by id.
        BatchOrder order;
        {
            std::lock_guard lock(mutex);
            order = batch_order;
        }
        if (order == BatchOrder::Reversed) std::reverse(answers.begin(), answers.end());
        return HttpReply::json(answers, status);
    }
    return HttpReply::text(400, "not a JSON-RPC request");
}

void TestNode::State::serve(int fd, std::size_t connection)
{
    // Holds bytes received but not yet used. One recv may bring half a request or more than one,
    // so what follows a request stays here for the next round.
    std::string buffer;
    char chunk[16384];
    // False means the client closed, the read failed or the destructor shut the socket down; in
    // each case serve returns and its thread closes the socket.
    auto fill = [&]() -> bool {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
        return true;
    };
    while (!stopping) {
        std::size_t head_end;
        while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos)
            if (!fill()) return;
        HttpRequest request;
        request.connection = connection;
        // A view into buffer: a later fill may move the buffer's storage, so everything needed
        // from the head is copied into request before the body is read.
        std::string_view head(buffer.data(), head_end);
        const std::size_t line_end = head.find("\r\n");
        const std::string_view line = head.substr(0, line_end);
        // For "GET /health HTTP/1.1" the spaces are at 3 and 11, so the target is the 11 - 3 - 1 =
        // 7 characters from position 4.
        const std::size_t sp1 = line.find(' ');
        const std::size_t sp2 = line.find(' ', sp1 + 1);
        request.method = std::string(line.substr(0, sp1));
        request.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
        std::size_t content_length = 0;
        bool close = false;
        std::size_t pos = line_end == std::string_view::npos ? head.size() : line_end + 2;
        while (pos < head.size()) {
            std::size_t next = head.find("\r\n", pos);
            if (next == std::string_view::npos) next = head.size();
            const std::string_view header = head.substr(pos, next - pos);
            const std::size_t colon = header.find(':');
            if (colon != std::string_view::npos) {
                std::string name = lower(header.substr(0, colon));
                std::string value(trim(header.substr(colon + 1)));
                if (name == "content-length") content_length = std::stoul(value);
                if (name == "connection" && lower(value) == "close") close = true;
                request.headers.emplace_back(std::move(name), std::move(value));
            }
            pos = next + 2;
        }
        // Skips the four bytes of the blank line. With the head ending at 50 and a content length
        // of 10, the body is bytes 54 to 63 and 64 bytes leave the buffer.
        const std::size_t body_start = head_end + 4;
        while (buffer.size() < body_start + content_length)
            if (!fill()) return;
        request.body = buffer.substr(body_start, content_length);
        buffer.erase(0, body_start + content_length);
        {
            // Recorded before it is answered, so a client that holds its answer can count on
            // finding the request in requests().
            std::lock_guard lock(mutex);
            received.push_back(request);
        }

        HttpReply reply = answer(request);
        if (reply.delay.count() > 0) wait_or_stop(reply.delay);
        // Tested after the delay, because shutdown may have cut the wait short.
        if (stopping || reply.close_without_answer) return;
        if (reply.raw) {
            send_all(fd, *reply.raw);
            return;
        }
        std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + std::string(reason(reply.status)) + "\r\n";
        out += "Content-Type: application/json\r\n";
        out += "Content-Length: " + std::to_string(reply.declared_length.value_or(reply.body.size())) + "\r\n";
        for (const auto& [k, v] : reply.headers) out += k + ": " + v + "\r\n";
        // A declared length that differs from the body would leave the client unsure where the
        // next answer starts. With 10 declared and 5 sent, the close is what tells it the answer
        // was cut off.
        const bool close_now = close || reply.close_after || reply.declared_length.has_value();
        if (close_now) out += "Connection: close\r\n";
        out += "\r\n";
        out += reply.body;
        if (!send_all(fd, out) || close_now) return;
    }
}

void TestNode::State::accept_loop()
{
    while (!stopping) {
        pollfd p{listen_fd, POLLIN, 0};
        // The timeout makes the loop look at the stop flag at least about once a second, even if
        // nothing wakes the poll.
        if (::poll(&p, 1, 1000) <= 0) continue;
        const int fd = ::accept(listen_fd, nullptr, nullptr);
        if (fd < 0) continue;
        // Sends small answers at once instead of letting the system hold them back to join them
        // with later data.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::lock_guard lock(mutex);
        // Tested again under the lock: either the destructor finds this socket in open_fds and
        // shuts it down, or the flag is already visible here.
        if (stopping) {
            ::close(fd);
            break;
        }
        const std::size_t connection = ++connections;
        open_fds.push_back(fd);
        for (std::size_t done : finished) {
            auto it = workers.find(done);
            it->second.join();  // it has ended: it only gave its number back
            workers.erase(it);
        }
        finished.clear();
        // The lock is still held, so even a connection that ends at once cannot report itself
        // finished before its entry in workers exists.
        workers.emplace(connection, std::thread([this, fd, connection] {
            serve(fd, connection);
            // Closed here, under the lock, so that the number is never shut
            // down again after the system hands it out anew.
            std::lock_guard done(mutex);
            open_fds.erase(std::find(open_fds.begin(), open_fds.end(), fd));
            ::close(fd);
            finished.push_back(connection);
        }));
    }
}

TestNode::TestNode() : m_state(std::make_shared<State>())
{
    State& s = *m_state;
    s.listen_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s.listen_fd < 0) throw std::runtime_error("test node: socket failed");
    const int one = 1;
    ::setsockopt(s.listen_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free one, so several nodes can run side by side; getsockname
    // then tells which it was.
    addr.sin_port = 0;
    if (::bind(s.listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s.listen_fd, 64) != 0)
        throw std::runtime_error("test node: bind or listen failed");
    socklen_t len = sizeof addr;
    ::getsockname(s.listen_fd, reinterpret_cast<sockaddr*>(&addr), &len);
    s.port = ntohs(addr.sin_port);
    // Started last, since the loop uses the listening socket from its first step.
    s.acceptor = std::thread([&s] { s.accept_loop(); });
}

TestNode::~TestNode()
{
    State& s = *m_state;
    {
        // One lock covers the flag and the shutdowns, so no connection slips in between. Shutting
        // a socket down ends a blocked recv but leaves the closing to the connection's own thread.
        std::lock_guard lock(s.mutex);
        s.stopping = true;
        for (int fd : s.open_fds) ::shutdown(fd, SHUT_RDWR);
        ::shutdown(s.listen_fd, SHUT_RDWR);  // wakes the acceptor's poll
    }
    s.stop_cv.notify_all();
    // Once the acceptor has ended, nobody changes workers, so it can be walked without the lock.
    // Holding the lock here would deadlock, as each thread needs it to finish.
    s.acceptor.join();
    for (auto& [connection, t] : s.workers) t.join();
    ::close(s.listen_fd);
}

std::uint16_t TestNode::port() const
{
    return m_state->port;
}

std::string TestNode::url() const
{
    return "http://127.0.0.1:" + std::to_string(m_state->port);
}

// A second call for the same method replaces the first handler; a call already running keeps its
// own copy.
void TestNode::on(const std::string& method, MethodHandler handler)
{
    std::lock_guard lock(m_state->mutex);
    m_state->methods[method] = std::move(handler);
}

void TestNode::on_result(const std::string& method, nlohmann::json result)
{
    on(method, [result = std::move(result)](const nlohmann::json&) { return MethodAnswer::ok(result); });
}

void TestNode::on_error(const std::string& method, std::int64_t code, std::string message)
{
    on(method, [code, message = std::move(message)](const nlohmann::json&) { return MethodAnswer::fail(code, message); });
}

void TestNode::set_batch_order(BatchOrder order)
{
    std::lock_guard lock(m_state->mutex);
    m_state->batch_order = order;
}

// Covers single and batch JSON-RPC answers, errors among them; health, scripted and raw handler
// replies carry their own status.
void TestNode::set_rpc_status(int status)
{
    std::lock_guard lock(m_state->mutex);
    m_state->rpc_status = status;
}

void TestNode::set_health(std::optional<HttpReply> reply)
{
    std::lock_guard lock(m_state->mutex);
    m_state->health = std::move(reply);
}

void TestNode::push_reply(HttpReply reply)
{
    std::lock_guard lock(m_state->mutex);
    m_state->scripted.push_back(std::move(reply));
}

// The lock is taken anew for each reply, so a request arriving meanwhile can use one before the
// last is queued.
void TestNode::push_replies(std::size_t count, const HttpReply& reply)
{
    for (std::size_t i = 0; i < count; ++i) push_reply(reply);
}

// An empty function switches the raw handler off again.
void TestNode::set_raw_handler(RawHandler handler)
{
    std::lock_guard lock(m_state->mutex);
    m_state->raw_handler = std::move(handler);
}

// Hands out a copy, so the caller can go through it while more requests arrive.
std::vector<HttpRequest> TestNode::requests() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->received;
}

// Counts HTTP requests, so a batch of three calls adds one here, while method_count looks inside
// it.
std::size_t TestNode::request_count() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->received.size();
}

std::size_t TestNode::connection_threads() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->workers.size();
}

std::size_t TestNode::open_connections() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->open_fds.size();
}

// Counts connections accepted since the start, closed ones too; a client that reuses one
// connection for five requests adds one.
std::size_t TestNode::connection_count() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->connections;
}

// Works from the recorded bodies, so calls answered by a scripted reply or the raw handler count
// as well.
std::size_t TestNode::method_count(const std::string& method) const
{
    std::size_t count = 0;
    for (const HttpRequest& request : requests()) {
        const nlohmann::json body = request.json();
        auto visit = [&](const nlohmann::json& r) {
            if (r.is_object() && r.value("method", "") == method) ++count;
        };
        if (body.is_array())
            for (const auto& r : body) visit(r);
        else
            visit(body);
    }
    return count;
}

// Forgets the requests only; connection numbers and connection_count go on from where they were.
void TestNode::clear_requests()
{
    std::lock_guard lock(m_state->mutex);
    m_state->received.clear();
}

}  // namespace testnode
