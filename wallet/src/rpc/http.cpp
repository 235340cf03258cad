/*
 * Runs blocking HTTP requests on libcurl handles borrowed from a pool. perform sets up a handle,
 * curl then feeds the answer through on_header and on_body into an Exchange on the stack, and the
 * outcome becomes an HttpAnswer or an HttpFailure. An answer with an error status such as 500 is
 * still an HttpAnswer; only a failed transfer is a failure. Threads share handles through the pool
 * under its mutex, and a handle in use is not in the pool, so no two requests drive the same one.
 */
#include "wallet/src/rpc/http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace wallet {

namespace {

// Up to this many idle handles, each keeping its one connection, stay in the
// pool, and at most one of them per origin (scheme, host and port).
constexpr std::size_t MAX_IDLE_HANDLES = 100;
constexpr long CONNECT_TIMEOUT_SECS = 30;
// Each read from the connection takes up to this much: a batch of raw blocks
// (megabytes of hex) arrives in a few dozen reads instead of hundreds.
constexpr long RECEIVE_BUFFER_BYTES = 512 * 1024;

// Has to run before the first handle is made. call_once keeps agents built on several threads at
// once from initialising the library more than once.
void global_init()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The state of one request, reached by both callbacks through their user pointer. It lives on
// perform's stack, so the pointers left in a pooled handle are stale until the next request sets
// its own.
struct Exchange {
    CURL* handle = nullptr;
    std::string body;
    std::optional<std::string> retry_after;
    std::size_t max_body = 0;
    bool too_large = false;
    bool sized = false;  // room for the announced length was made
};

// Any return value other than n makes curl end the transfer, and too_large then tells perform why.
// The limit itself is allowed: with max_body 10 and 8 bytes held, 2 more are taken and 3 are
// refused.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* ex = static_cast<Exchange*>(user);
    const std::size_t n = size * count;
    if (ex->body.size() + n > ex->max_body) {
        ex->too_large = true;
        return 0;  // ends the transfer with a write error
    }
    if (!ex->sized) {
        ex->sized = true;
        // Room for the announced length at once, so that a large body is not
        // copied again and again as it grows.
        curl_off_t announced = -1;
        // The headers are complete by the first body piece, so the length is known now or stays
        // -1, as with a chunked answer, and nothing is reserved. The cap keeps a huge announced
        // length from reserving more than the limit.
        curl_easy_getinfo(ex->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        if (announced > 0) ex->body.reserve(std::min(static_cast<std::size_t>(announced), ex->max_body));
    }
    ex->body.append(data, n);
    return n;
}

// Header names ignore letter case. Only A to Z are folded, so the result does not depend on the
// locale.
bool iequals(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// curl calls this once per header line, status line and line ending included. The stored value
// keeps its leading space: "Retry-After: 5" gives " 5", which parse_retry_after accepts.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* ex = static_cast<Exchange*>(user);
    const std::size_t n = size * count;
    std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
        ex->retry_after.reset();  // a new answer (after an interim one) starts
        return n;
    }
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && iequals(line.substr(0, colon), "retry-after")) {
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.remove_suffix(1);
        ex->retry_after = std::string(value);
    }
    return n;
}

// "scheme://host:port" of a URL: the text before the path.
std::string_view origin_of(std::string_view url)
{
    const std::size_t scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return url;
    return url.substr(0, url.find_first_of("/?#", scheme_end + 3));
}

// Wipes the header texts that curl copied, then frees the list.
void free_headers(curl_slist* list)
{
    for (curl_slist* item = list; item != nullptr; item = item->next)
        if (item->data != nullptr) platform::wipe(item->data, std::strlen(item->data));
    curl_slist_free_all(list);
}

}  // namespace

struct HttpAgent::Pool {
    std::mutex mutex;
    std::vector<std::pair<std::string, CURL*>> idle;  // origin and handle

    // Frees idle handles only. One in use belongs to its running perform, so the agent must
    // outlive its requests.
    ~Pool()
    {
        for (auto& entry : idle) curl_easy_cleanup(entry.second);
    }
};

HttpAgent::HttpAgent(HttpAgentSettings settings) : m_settings(std::move(settings)), m_pool(std::make_unique<Pool>())
{
    // curl reads a time-out of 0 as no limit at all.
    if (m_settings.timeout_secs == 0) m_settings.timeout_secs = 1;
    global_init();
}

HttpAgent::~HttpAgent() = default;

std::expected<HttpAnswer, HttpFailure> HttpAgent::post_json(const std::string& url, std::string_view body,
                                                             const platform::SecretString* authorization,
                                                             std::string body_buffer)
{
    return perform(url, body, authorization, std::move(body_buffer));
}

std::expected<HttpAnswer, HttpFailure> HttpAgent::get(const std::string& url)
{
    return perform(url, std::nullopt, nullptr, {});
}

std::expected<HttpAnswer, HttpFailure> HttpAgent::perform(const std::string& url,
                                                          std::optional<std::string_view> post_body,
                                                          const platform::SecretString* authorization,
                                                          std::string body_buffer)
{
    CURL* handle = nullptr;
    const std::string_view origin = origin_of(url);
    if (m_settings.keep_connections) {
        std::lock_guard lock(m_pool->mutex);
        auto& idle = m_pool->idle;
        auto it = std::find_if(idle.begin(), idle.end(), [&](const auto& e) { return e.first == origin; });
        // With no handle for this origin, the most recently returned one is taken over. Its old
        // connection does not fit the new origin and gives way to a new one.
        if (it == idle.end() && !idle.empty()) it = idle.end() - 1;
        if (it != idle.end()) {
            handle = it->second;
            idle.erase(it);
        }
    }
    if (handle == nullptr) handle = curl_easy_init();
    if (handle == nullptr) return std::unexpected(HttpFailure{HttpFailureKind::Other, "cannot start an HTTP request"});

    Exchange ex;
    ex.handle = handle;
    ex.body = std::move(body_buffer);
    ex.body.clear();
    ex.max_body = m_settings.max_body_bytes;
    char error_buffer[CURL_ERROR_SIZE] = {};

    const std::uint64_t timeout_ms =
        m_settings.timeout_secs > 86'400'000 ? 86'400'000'000ULL : m_settings.timeout_secs * 1000;
    // A pooled handle still carries the options of its last request, so whatever varies between
    // requests must be set again here. The agent's settings stay fixed after construction, so
    // options taken from them cannot go stale.
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    // Without this curl may use signals for time-outs, which does not suit a program with several
    // threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_ms));
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, CONNECT_TIMEOUT_SECS);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, m_settings.user_agent.c_str());
    // A redirect comes back as an answer with its 3xx status, so the authorization header is not
    // carried on to another host.
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    // An empty proxy turns off the proxies named in the environment.
    if (m_settings.direct) curl_easy_setopt(handle, CURLOPT_PROXY, "");
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    // Lets curl refuse an answer as soon as its announced length is too large; on_body enforces
    // the limit when no length is announced.
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(m_settings.max_body_bytes));
    curl_easy_setopt(handle, CURLOPT_MAXCONNECTS, 1L);
    curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, m_settings.keep_connections ? 0L : 1L);
    curl_easy_setopt(handle, CURLOPT_FRESH_CONNECT, m_settings.keep_connections ? 0L : 1L);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, RECEIVE_BUFFER_BYTES);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &ex);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &ex);

    curl_slist* headers = nullptr;
    if (post_body) {
        headers = curl_slist_append(headers, "content-type: application/json");
        // An empty value removes the "Expect: 100-continue" header that curl adds to larger posts,
        // and with it the wait for an interim answer.
        headers = curl_slist_append(headers, "Expect:");
        if (authorization != nullptr) {
            platform::SecretString line(std::string_view("authorization: "));
            line.append(authorization->view());
            // curl copies the line into the list, so the secret now exists there too, until
            // free_headers wipes it.
            headers = curl_slist_append(headers, line.data());
        }
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
        // curl keeps this pointer without copying, so the body must stay alive until the transfer
        // ends. The explicit size is needed because a string_view need not end in a zero byte.
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, post_body->data());
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post_body->size()));
    } else {
        // Also switches a reused handle back from an earlier POST.
        curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);

    const CURLcode rc = curl_easy_perform(handle);
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);

    // The list and the error buffer end with this call, so the handle must let go of them before
    // it enters the pool, where another thread may take it at once.
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
    free_headers(headers);

    // After a failed transfer the handle is freed along with its connection rather than offered to
    // the next request.
    bool keep = m_settings.keep_connections && rc == CURLE_OK;
    if (keep) {
        std::lock_guard lock(m_pool->mutex);
        auto& idle = m_pool->idle;
        // Another thread may have returned a handle for this origin meanwhile: of two parallel
        // requests to one node, the first to finish keeps its handle and the second frees its own.
        const bool origin_kept =
            std::any_of(idle.begin(), idle.end(), [&](const auto& e) { return e.first == origin; });
        if (!origin_kept && idle.size() < MAX_IDLE_HANDLES)
            idle.emplace_back(std::string(origin), handle);
        else
            keep = false;
    }
    // Done outside the lock, as closing a connection can take time that other requests would spend
    // waiting.
    if (!keep) curl_easy_cleanup(handle);

    if (rc != CURLE_OK) {
        // A refusal by on_body reaches this point as a plain write error, so the flag has to be
        // tested before the code is classified.
        if (ex.too_large || rc == CURLE_FILESIZE_EXCEEDED)
            return std::unexpected(HttpFailure{HttpFailureKind::TooLarge,
                                               "answer larger than " + std::to_string(m_settings.max_body_bytes) + " bytes",
                                               true});
        HttpFailure failure;
        failure.kind = rc == CURLE_COULDNT_RESOLVE_HOST || rc == CURLE_COULDNT_RESOLVE_PROXY ? HttpFailureKind::NameResolution
                       : rc == CURLE_COULDNT_CONNECT                                       ? HttpFailureKind::Connection
                                                                                            : HttpFailureKind::Other;
        failure.text = curl_easy_strerror(rc);
        if (error_buffer[0] != '\0') failure.text += std::string(": ") + error_buffer;
        // The status stays 0 when no status line arrived, for example after a refused connection.
        failure.answer_started = status != 0;
        return std::unexpected(std::move(failure));
    }
    HttpAnswer answer;
    answer.status = status;
    answer.body = std::move(ex.body);
    answer.retry_after = std::move(ex.retry_after);
    return answer;
}

}  // namespace wallet
