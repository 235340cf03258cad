#include "wallet/src/rpc/client.hpp"

#include <sodium.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/src/files.hpp"
#include "platform/src/secret.hpp"
#include "platform/src/text.hpp"
#include "wallet/src/records/node_answers.hpp"
#include "wallet/src/rpc/endpoint.hpp"
#include "wallet/src/rpc/http.hpp"
#include "wallet/src/rpc/url.hpp"

namespace wallet {

namespace {

constexpr std::size_t MAX_ATTEMPTS = 5;

WalletError with_gave_up_suffix(const WalletError& error, std::size_t attempts)
{
    const std::string text = error.text() + "; gave up after " + std::to_string(attempts) + " tries";
    switch (error.kind()) {
    case WalletErrorKind::NodeBusy: return WalletError::node_busy(text);
    case WalletErrorKind::NodeUnreachable: return WalletError::node_unreachable(text);
    default: return error;  // only transport failures and 429 answers are retried
    }
}

// The body as text; empty when it is not UTF-8.
std::string body_text(const std::string& body)
{
    return platform::is_valid_utf8(body) ? body : std::string();
}

// Reads the cookie file into the authorization header value "Basic <base64>".
std::expected<platform::SecretString, WalletError> read_cookie(const std::filesystem::path& path)
{
    const std::string shown = path_display(path);
    // Only a regular file: a named pipe would hold the caller for ever.
    auto bytes = platform::read_regular_file(path);
    if (!bytes) return std::unexpected(WalletError::cookie_unreadable(shown + ": " + bytes.error().message));
    platform::SecretString text(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    platform::wipe(*bytes);
    if (!platform::is_valid_utf8(text.view()))
        return std::unexpected(WalletError::cookie_unreadable(shown + ": stream did not contain valid UTF-8"));
    const std::string_view trimmed = platform::trim_unicode_whitespace(text.view());
    if (trimmed.find(':') == std::string_view::npos)
        return std::unexpected(WalletError::cookie_unreadable(shown + ": unexpected format"));
    const std::size_t encoded_size = sodium_base64_ENCODED_LEN(trimmed.size(), sodium_base64_VARIANT_ORIGINAL);
    std::string encoded(encoded_size, '\0');
    sodium_bin2base64(encoded.data(), encoded.size(), reinterpret_cast<const unsigned char*>(trimmed.data()),
                      trimmed.size(), sodium_base64_VARIANT_ORIGINAL);
    encoded.resize(std::strlen(encoded.c_str()));
    platform::SecretString header(std::string_view("Basic "));
    header.append(encoded);
    platform::wipe(encoded);
    return header;
}

// An answer object with a non-null "error".
bool is_rpc_error(const json::Value& value)
{
    auto error = value.find("error");
    return error && !error->is_null();
}

// The body of a failure status that is still the node's JSON-RPC answer: an
// error object, or a batch's array of answer objects, each with an "id" and
// a "result" or an "error".
bool is_rpc_failure_answer(const json::Value& value)
{
    if (value.is_object()) return is_rpc_error(value);
    if (!value.is_array() || value.empty()) return false;
    bool answers = true;
    value.for_each_element([&](const json::Value& element) {
        bool id = false;
        bool outcome = false;
        element.for_each_member([&](const std::string& name, const json::Value&) {
            id = id || name == "id";
            outcome = outcome || name == "result" || name == "error";
        });
        answers = id && outcome;
        return answers;
    });
    return answers;
}

void sleep_for_real(std::chrono::seconds wait)
{
    std::this_thread::sleep_for(wait);
}

}  // namespace

struct RpcClient::Impl {
    RpcConfig config;
    HttpAgent agent;
    std::mutex cookie_mutex;
    std::optional<platform::SecretString> cookie;
    std::atomic<std::uint64_t> next_id{1};
    bool retry = true;
    std::atomic<bool> batch{true};
    RetrySleeper sleeper;
    std::string description;
    // Where requests go: the checked URL as the URL standard writes it. The
    // HTTP client's own URL reader splits some texts differently (a "\"
    // before an "@", for one), so it is never handed the raw text, and a
    // request always reaches the host that the URL rules approved.
    std::string target;

    // The text of the latest answer, shared with the values read from it:
    // once none of them holds it any more, its buffer takes the next answer,
    // so that a sync's large answers reuse one buffer instead of new memory
    // each.
    std::mutex answer_mutex;
    std::shared_ptr<std::string> answer_text;

    Impl(RpcConfig c, HttpAgentSettings settings) : config(std::move(c)), agent(std::move(settings)) {}

    // The latest answer's buffer when nothing holds its text any more; empty otherwise.
    std::string take_answer_buffer()
    {
        std::lock_guard lock(answer_mutex);
        if (!answer_text || answer_text.use_count() != 1) return {};
        std::string buffer = std::move(*answer_text);
        answer_text.reset();
        return buffer;
    }
    std::shared_ptr<const std::string> share_answer_text(std::string text)
    {
        auto shared = std::make_shared<std::string>(std::move(text));
        std::lock_guard lock(answer_mutex);
        answer_text = shared;
        return shared;
    }
};

RpcClient::RpcClient(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
RpcClient::RpcClient(RpcClient&&) noexcept = default;
RpcClient& RpcClient::operator=(RpcClient&&) noexcept = default;
RpcClient::~RpcClient() = default;

std::expected<RpcClient, WalletError> RpcClient::create(RpcConfig config, RpcClientOptions options)
{
    if (auto checked = check_node_url(config); !checked) return std::unexpected(checked.error());
    HttpAgentSettings settings;
    settings.timeout_secs = std::max<std::uint64_t>(config.timeout_secs, 1);
    // Plain http (the own node on the loopback address) opens a new connection per request.
    settings.keep_connections = !config.url.starts_with("http://");
    settings.max_body_bytes = options.max_answer_bytes;
    settings.user_agent = std::string(RPC_USER_AGENT);
    const UrlParse parsed = parse_url(config.url);
    if (!parsed.url) return std::unexpected(node_url_error(config));  // the rules parsed it already
    // A loopback node (the own node with its cookie, or a custom one) is
    // always reached directly: a proxy of the environment would see every
    // request and could answer in the node's place.
    settings.direct = is_loopback(*parsed.url);
    auto impl = std::make_unique<Impl>(std::move(config), std::move(settings));
    impl->retry = impl->config.mode != RpcMode::OwnNode;
    impl->sleeper = options.sleeper ? std::move(options.sleeper) : RetrySleeper(sleep_for_real);
    impl->description = describe_node(impl->config);
    impl->target = parsed.url->href();
    return RpcClient(std::move(impl));
}

const RpcConfig& RpcClient::config() const noexcept
{
    return m_impl->config;
}

bool RpcClient::retries_enabled() const noexcept
{
    return m_impl->retry;
}

bool RpcClient::batches_enabled() const noexcept
{
    return m_impl->batch.load(std::memory_order_relaxed);
}

RpcRequest RpcClient::request(std::string_view method, std::string_view params)
{
    RpcRequest out;
    out.id = m_impl->next_id.fetch_add(1);
    json::Writer w(params.size() + method.size() + 48);
    w.begin_object();
    w.name("id");
    w.u64(out.id);
    w.name("jsonrpc");
    w.string("2.0");
    w.name("method");
    w.string(method);
    w.name("params");
    w.raw_value(params);
    w.end_object();
    out.body = w.take();
    return out;
}

RpcRequest rpc_request(RpcClient& client, std::string_view method, std::string_view params)
{
    return client.request(method, params);
}

std::expected<json::Value, WalletError> RpcClient::call(std::string_view method, std::string_view params)
{
    return call_with(method, params, true);
}

std::expected<json::Value, WalletError> RpcClient::call_once(std::string_view method, std::string_view params)
{
    return call_with(method, params, false);
}

std::expected<json::Value, WalletError> RpcClient::call_with(std::string_view method, std::string_view params,
                                                             bool retry)
{
    const RpcRequest req = request(method, params);
    auto answer = post(req.body, retry);
    if (!answer) return std::unexpected(answer.error());
    return parse_rpc_answer(*answer);
}

std::expected<json::Value, WalletError> RpcClient::post(std::string_view body, bool retry)
{
    Impl& s = *m_impl;
    const bool own_node = s.config.mode == RpcMode::OwnNode;
    const bool send_cookie = own_node && s.config.cookie_path.has_value();
    std::size_t retries = 0;
    bool reread = false;

    for (;;) {
        // This attempt's copy of the authorization header; wiped when it goes.
        std::optional<platform::SecretString> authorization;
        if (send_cookie) {
            std::lock_guard lock(s.cookie_mutex);
            if (!s.cookie || reread) {
                auto fresh = read_cookie(*s.config.cookie_path);
                if (!fresh) return std::unexpected(fresh.error());
                s.cookie = std::move(*fresh);  // the old value is wiped as it is replaced
            }
            authorization = s.cookie->clone();
        }
        auto sent =
            s.agent.post_json(s.target, body, authorization ? &*authorization : nullptr, s.take_answer_buffer());
        authorization.reset();

        std::optional<WalletError> failure;
        std::optional<std::uint64_t> retry_after;
        bool rate_limited = false;
        if (!sent) {
            const HttpFailure& f = sent.error();
            if (f.kind == HttpFailureKind::TooLarge)
                return std::unexpected(WalletError::node_unreachable(s.description + ": " + f.text));
            failure = WalletError::node_unreachable(s.description + ": " + f.text);
            const bool connect_kind =
                f.kind == HttpFailureKind::NameResolution || f.kind == HttpFailureKind::Connection;
            if (!retry && !connect_kind) return std::unexpected(*failure);
        } else {
            const HttpAnswer& a = *sent;
            if (a.status < 400) {
                auto json = read_json(s.share_answer_text(std::move(sent->body)));
                if (!json) return std::unexpected(WalletError::node_unreachable("bad JSON from the node: " + json.error()));
                return std::move(*json);
            }
            if (a.status == 401) {
                if (own_node && !reread) {
                    reread = true;
                    continue;  // read the cookie again; not counted as a retry
                }
                return std::unexpected(WalletError::cookie_unreadable("node rejected the cookie (401)"));
            }
            if (a.status == 429) {
                failure = WalletError::node_busy(s.description + " is rate-limiting requests (HTTP 429)");
                if (a.retry_after) retry_after = parse_retry_after(*a.retry_after);
                rate_limited = true;
            } else if (a.status == 502 || a.status == 503 || a.status == 504) {
                failure = WalletError::node_unreachable(s.description + ": HTTP " + std::to_string(a.status) + " " +
                                                        shorten_text(body_text(a.body)));
            } else {
                // Another error status: a JSON-RPC answer in the body (an
                // error object, or a batch's answers) is the node's answer;
                // anything else is a failure of the call.
                const std::string text = body_text(a.body);
                auto json = read_json(text);
                if (json && is_rpc_failure_answer(*json)) return std::move(*json);
                return std::unexpected(WalletError::node_unreachable(s.description + ": HTTP " +
                                                                     std::to_string(a.status) + ": " + shorten_text(text)));
            }
        }

        const bool may_retry = s.retry && retries + 1 < MAX_ATTEMPTS && (retry || rate_limited);
        if (!may_retry) {
            if (retries == 0) return std::unexpected(*failure);
            return std::unexpected(with_gave_up_suffix(*failure, retries + 1));
        }
        std::uint64_t wait = retry_after.value_or(std::uint64_t{1} << retries);
        wait = std::min(wait, MAX_RETRY_WAIT_SECS);
        if (wait > 0) s.sleeper(std::chrono::seconds(wait));
        ++retries;
    }
}

std::expected<BatchResult, WalletError> RpcClient::call_batch(const std::vector<RpcCall>& calls)
{
    BatchResult results;
    results.reserve(calls.size());
    auto send_singly = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) results.push_back(call(calls[i].method, calls[i].params));
    };
    for (std::size_t start = 0; start < calls.size();) {
        const std::size_t end = start + std::min(calls.size() - start, RPC_BATCH_LIMIT);
        if (end - start == 1 || !batches_enabled()) {
            send_singly(start, end);
            start = end;
            continue;
        }
        std::vector<std::uint64_t> ids;
        ids.reserve(end - start);
        std::string body = "[";
        for (std::size_t i = start; i < end; ++i) {
            RpcRequest req = request(calls[i].method, calls[i].params);
            if (i != start) body += ',';
            body += req.body;
            ids.push_back(req.id);
        }
        body += ']';
        auto answer = post(body, true);
        if (!answer) return std::unexpected(answer.error());
        if (answer->is_array() && answer->size() == end - start) {
            auto index = index_batch_answers(*answer);
            for (std::uint64_t id : ids) {
                auto it = index.find(id);
                if (it == index.end()) {
                    results.push_back(std::unexpected(WalletError::internal("batch answer without a matching id")));
                    continue;
                }
                results.push_back(parse_rpc_answer(it->second));
                index.erase(it);
            }
        } else {
            m_impl->batch.store(false, std::memory_order_relaxed);
            send_singly(start, end);
        }
        start = end;
    }
    return results;
}

std::expected<std::optional<NodeHealth>, WalletError> RpcClient::health()
{
    Impl& s = *m_impl;
    std::string_view base = s.target;
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    auto sent = s.agent.get(std::string(base) + "/health");
    if (!sent) return std::unexpected(WalletError::node_unreachable(s.description + ": " + sent.error().text));
    const HttpAnswer& a = *sent;
    if (a.status < 400) {
        auto json = read_json(std::move(sent->body));
        if (!json) return std::unexpected(WalletError::node_unreachable("bad /health answer: " + json.error()));
        NodeHealth h;
        if (!json->is_object()) return h;
        // The first key that holds a non-negative integer; one beyond 32 bits
        // is the node's error ("/health <key> out of range: <n>").
        auto first_u32 = [&](std::initializer_list<const char*> keys,
                             std::optional<std::uint32_t>& out) -> std::expected<void, WalletError> {
            for (const char* key : keys) {
                auto member = json->find(key);
                if (!member) continue;
                if (auto v = member->non_negative_integer()) {
                    auto fits = node_u32(*v, std::string("/health ") + key);
                    if (!fits) return std::unexpected(fits.error());
                    out = *fits;
                    return {};
                }
            }
            return {};
        };
        if (auto read = first_u32({"height", "blocks", "node_height"}, h.height); !read)
            return std::unexpected(read.error());
        if (auto read = first_u32({"peers", "peer_count", "connections"}, h.peers); !read)
            return std::unexpected(read.error());
        if (auto synced = json->find("synced")) h.synced = synced->boolean();
        if (auto read = first_u32({"peer_best_height", "network_height"}, h.network_height); !read)
            return std::unexpected(read.error());
        return h;
    }
    if (a.status == 429)
        return std::unexpected(WalletError::node_busy(s.description + " is rate-limiting requests (HTTP 429)"));
    if (a.status >= 500 && a.status <= 599 && s.config.mode == RpcMode::Public)
        return std::unexpected(WalletError::node_unreachable(s.description + ": /health HTTP " + std::to_string(a.status)));
    return std::optional<NodeHealth>{};
}

std::expected<json::Value, WalletError> parse_rpc_answer(const json::Value& answer)
{
    // One pass over the members; of a repeated name the last one counts.
    std::optional<json::Value> error;
    std::optional<json::Value> result;
    answer.for_each_member([&](const std::string& name, const json::Value& value) {
        if (name == "error") error = value;
        else if (name == "result") result = value;
    });
    if (error && !error->is_null()) {
        std::int64_t code = 0;
        std::string message = "unknown";
        if (auto c = error->find("code"))
            if (auto v = c->integer()) code = *v;
        // The node's message is shown and logged; like an answer body in an
        // error text it is cut, so a node cannot fill the status with it.
        if (auto m = error->find("message"))
            if (auto text = m->string()) message = shorten_text(*text);
        return std::unexpected(WalletError::rpc(code, std::move(message)));
    }
    return result.value_or(json::Value());
}

std::string shorten_text(std::string_view text)
{
    const std::string_view trimmed = platform::trim_unicode_whitespace(text);
    std::size_t pos = 0;
    std::size_t count = 0;
    while (pos < trimmed.size() && count < 200) {
        (void)platform::next_code_point(trimmed, pos);
        ++count;
    }
    if (pos >= trimmed.size()) return std::string(trimmed);
    return std::string(trimmed.substr(0, pos)) + "\u2026";
}

std::optional<std::uint64_t> parse_retry_after(std::string_view value)
{
    auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
    while (!value.empty() && is_space(value.front())) value.remove_prefix(1);
    while (!value.empty() && is_space(value.back())) value.remove_suffix(1);
    if (!value.empty() && value.front() == '+') value.remove_prefix(1);
    if (value.empty()) return std::nullopt;
    std::uint64_t out = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (out > (UINT64_MAX - digit) / 10) return std::nullopt;
        out = out * 10 + digit;
    }
    return out;
}

namespace {

std::uint64_t answer_id(const json::Value& value)
{
    if (auto id = value.find("id"))
        if (auto n = id->non_negative_integer()) return *n;
    return 0;
}

}  // namespace

std::vector<std::uint64_t> batch_answer_ids(const std::vector<json::Value>& values)
{
    std::vector<std::uint64_t> ids;
    ids.reserve(values.size());
    for (const auto& v : values) ids.push_back(answer_id(v));
    return ids;
}

std::map<std::uint64_t, json::Value> index_batch_answers(const json::Value& answers)
{
    std::map<std::uint64_t, json::Value> index;
    answers.for_each_element([&](const json::Value& element) {
        if (auto id = element.find("id"))
            if (auto n = id->non_negative_integer()) index[*n] = element;
        return true;
    });
    return index;
}

std::expected<json::Value, std::string> read_json(std::string text)
{
    return read_json(std::make_shared<const std::string>(std::move(text)));
}

std::expected<json::Value, std::string> read_json(std::shared_ptr<const std::string> text)
{
    auto value = json::Value::parse(std::move(text));
    // The reader's text can quote a whole token of the answer; keep it short.
    if (!value) return std::unexpected(shorten_text(value.error().text()));
    return std::move(*value);
}

}  // namespace wallet
