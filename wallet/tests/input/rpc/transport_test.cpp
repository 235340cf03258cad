// The JSON-RPC transport against a real HTTP server on the loopback address.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "tests/support/bounded_child.hpp"
#include "tests/support/scoped_env.hpp"
#include "wallet/src/rpc/chain_check.hpp"
#include "wallet/src/rpc/http.hpp"

#include "wallet/tests/input/rpc/rpc_fixture.hpp"

namespace wallet {
namespace {

using rpctest::config_for;
using rpctest::make_client;
using rpctest::RecordedWaits;
using rpctest::TempDir;
using testnode::HttpReply;
using testnode::TestNode;

TEST(RpcTransport, RequestBytesIdsAndHeaders)
{
    TestNode node;
    node.on_result("getblockchaininfo", {{"blocks", 7}});
    RecordedWaits waits;
    RpcClient client = make_client(config_for(node, RpcMode::Custom), waits);
    auto first = client.call("getblockchaininfo", rpc_params());
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->find("blocks")->non_negative_integer(), 7u);
    ASSERT_TRUE(client.call("getblockhash", rpc_params(0)).has_value() == false);  // unknown method

    const auto requests = node.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/");
    EXPECT_EQ(requests[0].body, R"({"id":1,"jsonrpc":"2.0","method":"getblockchaininfo","params":[]})");
    EXPECT_EQ(requests[1].body, R"({"id":2,"jsonrpc":"2.0","method":"getblockhash","params":[0]})");
    EXPECT_EQ(requests[0].header("content-type"), "application/json");
    EXPECT_EQ(requests[0].header("user-agent"), "vorlane-wallet/0.2.1");
    EXPECT_FALSE(requests[0].header("authorization").has_value());
    EXPECT_FALSE(requests[0].header("expect").has_value());
}

TEST(RpcTransport, UnknownMethodIsTheNodesRpcError)
{
    TestNode node;
    RecordedWaits waits;
    RpcClient client = make_client(config_for(node, RpcMode::Custom), waits);
    auto r = client.call("nosuchmethod", rpc_params());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), WalletError::rpc(-32601, "Method not found"));
}

TEST(RpcTransport, CookieIsSentAsBasicAuthorization)
{
    TestNode node;
    node.on_result("getpeerinfo", nlohmann::json::array());
    TempDir dir;
    RpcConfig config = config_for(node, RpcMode::OwnNode);
    config.cookie_path = dir.write(".cookie", "__cookie__:s3cret\r\n");
    RecordedWaits waits;
    RpcClient client = make_client(config, waits);
    ASSERT_TRUE(client.call("getpeerinfo", rpc_params()).has_value());
    ASSERT_TRUE(client.call("getpeerinfo", rpc_params()).has_value());
    const auto requests = node.requests();
    ASSERT_EQ(requests.size(), 2u);
    // base64("__cookie__:s3cret"), without the line break.
    EXPECT_EQ(requests[0].header("authorization"), "Basic X19jb29raWVfXzpzM2NyZXQ=");
    EXPECT_EQ(requests[1].header("authorization"), "Basic X19jb29raWVfXzpzM2NyZXQ=");
    // The own node opens a new connection for each request.
    EXPECT_EQ(node.connection_count(), 2u);
}

TEST(RpcTransport, BadCookieFilesSendNothing)
{
    TestNode node;
    TempDir dir;
    struct Case {
        std::string name;
        std::optional<std::string> content;
        std::string text_end;
    };
    const std::vector<Case> cases{
        {"no-colon", "justapassword\n", ": unexpected format"},
        {"missing", std::nullopt, ""},
        {"not-utf8", std::string("user:\xFF\xFE"), ": stream did not contain valid UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RpcConfig config = config_for(node, RpcMode::OwnNode);
        config.cookie_path = c.content ? dir.write(c.name, *c.content) : dir.path() / c.name;
        RecordedWaits waits;
        RpcClient client = make_client(config, waits);
        auto r = client.call("getpeerinfo", rpc_params());
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind(), WalletErrorKind::CookieUnreadable);
        EXPECT_TRUE(r.error().text().starts_with(config.cookie_path->string() + ": ")) << r.error().text();
        EXPECT_TRUE(r.error().text().ends_with(c.text_end)) << r.error().text();
    }
    EXPECT_EQ(node.request_count(), 0u);
}

// A named pipe as the cookie file: reading it would wait for a writer for
// ever and hold the sync or the node test; it is refused at once instead.
TEST(RpcTransport, APipeAsTheCookieFileIsRefusedWithoutBlocking)
{
    TestNode node;
    TempDir dir;
    RpcConfig config = config_for(node, RpcMode::OwnNode);
    config.cookie_path = dir.path() / ".cookie";
    ASSERT_EQ(::mkfifo(config.cookie_path->c_str(), 0600), 0);
    const auto answer = testsupport::answer_from_child([&]() -> std::string {
        RecordedWaits waits;
        RpcClient client = make_client(config, waits);
        auto r = client.call("getpeerinfo", rpc_params());
        return r ? std::string("answered") : r.error().display();
    });
    ASSERT_TRUE(answer) << "the cookie read blocked";
    EXPECT_EQ(*answer, WalletError::cookie_unreadable(config.cookie_path->string() + ": not a regular file").display());
    EXPECT_EQ(node.request_count(), 0u);
}

TEST(RpcTransport, LoopbackNodesAreNeverReachedThroughAProxy)
{
    TestNode node;
    node.on_result("getblockchaininfo", {{"blocks", 7}});
    TestNode proxy;  // records whatever reaches it
    proxy.on_result("getblockchaininfo", {{"blocks", 666}});
    const std::string via = proxy.url();
    testsupport::ScopedEnv http("http_proxy", via.c_str());
    testsupport::ScopedEnv https("https_proxy", via.c_str());
    testsupport::ScopedEnv all("all_proxy", via.c_str());
    testsupport::ScopedEnv none("no_proxy", nullptr);
    rpctest::TempDir dir;
    for (const RpcMode mode : {RpcMode::OwnNode, RpcMode::Custom}) {
        SCOPED_TRACE(static_cast<int>(mode));
        node.clear_requests();
        RpcConfig config = config_for(node, mode);
        if (mode == RpcMode::OwnNode) config.cookie_path = dir.write(".cookie", "__cookie__:s3cret");
        RecordedWaits waits;
        RpcClient client = make_client(config, waits);
        auto r = client.call("getblockchaininfo", rpc_params());
        ASSERT_TRUE(r.has_value()) << r.error().text();
        EXPECT_EQ(r->find("blocks")->non_negative_integer(), 7u);
        ASSERT_EQ(node.request_count(), 1u);
        EXPECT_EQ(node.requests()[0].header("authorization").has_value(), mode == RpcMode::OwnNode);
    }
    EXPECT_EQ(proxy.request_count(), 0u);

    // Other hosts keep the environment's proxies.
    HttpAgentSettings settings;
    settings.max_body_bytes = 1000;
    settings.user_agent = "test";
    HttpAgent agent(settings);
    (void)agent.get("http://node.vorlane.invalid/health");
    ASSERT_EQ(proxy.request_count(), 1u);
    EXPECT_EQ(proxy.requests()[0].target, "http://node.vorlane.invalid/health");
}

TEST(RpcTransport, OwnNode401ReReadsTheCookieOnce)
{
    TestNode node;
    node.on_result("getpeerinfo", nlohmann::json::array());
    TempDir dir;
    RpcConfig config = config_for(node, RpcMode::OwnNode);
    config.cookie_path = dir.write(".cookie", "u:old");
    // The node restarted with a new cookie: the first answer is 401.
    node.set_raw_handler([&](const testnode::HttpRequest& r) -> std::optional<HttpReply> {
        if (r.header("authorization") == "Basic dTpvbGQ=") {
            dir.write(".cookie", "u:new");
            return HttpReply::text(401, "");
        }
        return std::nullopt;
    });
    RecordedWaits waits;
    RpcClient client = make_client(config, waits);
    ASSERT_TRUE(client.call("getpeerinfo", rpc_params()).has_value());
    auto requests = node.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].header("authorization"), "Basic dTpuZXc=");
    EXPECT_TRUE(waits.seconds.empty());

    // A cookie that stays wrong: one re-read, then the error.
    node.clear_requests();
    node.set_raw_handler([](const testnode::HttpRequest&) { return std::optional(HttpReply::text(401, "")); });
    RpcClient again = make_client(config, waits);
    auto r = again.call("getpeerinfo", rpc_params());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), WalletError::cookie_unreadable("node rejected the cookie (401)"));
    EXPECT_EQ(node.request_count(), 2u);
    EXPECT_EQ(r.error().display().find("dTpuZXc"), std::string::npos);
}

TEST(RpcTransport, Custom401FailsAtOnce)
{
    TestNode node;
    node.push_reply(HttpReply::text(401, "who are you"));
    RecordedWaits waits;
    RpcClient client = make_client(config_for(node, RpcMode::Custom), waits);
    auto r = client.call("getblockchaininfo", rpc_params());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), WalletError::cookie_unreadable("node rejected the cookie (401)"));
    EXPECT_EQ(node.request_count(), 1u);
}

TEST(RpcTransport, RetryAfterDecidesTheWaits)
{
    struct Case {
        std::optional<std::string> retry_after;
        std::vector<std::uint64_t> waits;
    };
    const std::vector<Case> cases{
        {"+3", {3, 3, 3, 3}},
        {"120", {60, 60, 60, 60}},
        {"Wed, 21 Oct 2026 07:28:00 GMT", {1, 2, 4, 8}},
        {"-1", {1, 2, 4, 8}},
        {"", {1, 2, 4, 8}},
        {std::nullopt, {1, 2, 4, 8}},
        {" 0 ", {}},
        {"18446744073709551616", {1, 2, 4, 8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.retry_after.value_or("(none)"));
        TestNode node;
        HttpReply busy = HttpReply::text(429, "slow down");
        if (c.retry_after) busy.headers.emplace_back("Retry-After", *c.retry_after);
        node.push_replies(5, busy);
        RecordedWaits waits;
        RpcClient client = make_client(config_for(node, RpcMode::Public), waits);
        auto r = client.call("getblockchaininfo", rpc_params());
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), WalletError::node_busy("public node " + node.url() +
                                                    " is rate-limiting requests (HTTP 429); gave up after 5 tries"));
        EXPECT_EQ(waits.seconds, c.waits);
        EXPECT_EQ(node.request_count(), 5u);
    }
}

TEST(RpcTransport, A429ThenAnAnswerSucceeds)
{
    TestNode node;
    HttpReply busy = HttpReply::text(429, "");
    busy.headers.emplace_back("retry-after", "+3");
    node.push_reply(busy);
    node.on_result("getblockchaininfo", {{"blocks", 1}});
    RecordedWaits waits;
    RpcClient client = make_client(config_for(node, RpcMode::Custom), waits);
    ASSERT_TRUE(client.call("getblockchaininfo", rpc_params()).has_value());
    EXPECT_EQ(waits.seconds, (std::vector<std::uint64_t>{3}));
    // The retry is a new request with a new id.
    const auto requests = node.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].body, requests[1].body);
}

TEST(RpcTransport, GatewayErrorsWithLongBodies)
{
    const std::string body(500, 'x');
    const std::string shortened = std::string(200, 'x') + "\u2026";
    {
        TestNode node;
        node.push_replies(5, HttpReply::text(503, body));
        RecordedWaits waits;
        RpcClient own = make_client(config_for(node, RpcMode::OwnNode), waits);
        auto r = own.call("getblockchaininfo", rpc_params());
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), WalletError::node_unreachable("your node at " + node.url() + ": HTTP 503 " + shortened));
        EXPECT_EQ(node.request_count(), 1u);
        EXPECT_TRUE(waits.seconds.empty());
    }
    {
        TestNode node;
        node.push_replies(5, HttpReply::text(503, body));
        RecordedWaits waits;
        RpcClient custom = make_client(config_for(node, RpcMode::Custom), waits);
        auto r = custom.call("getblockchaininfo", rpc_params());
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), WalletError::node_unreachable("node at " + node.url() + ": HTTP 503 " + shortened +
                                                           "; gave up after 5 tries"));
        EXPECT_EQ(waits.seconds, (std::vector<std::uint64_t>{1, 2, 4, 8}));
    }
}

TEST(RpcTransport, NodeErrorMessagesOfAnyLengthAreCut)
{
    // 100,000 characters of two bytes each after white space: the message
    // keeps its first 200 characters, whole, and "…".
    std::string first_200;
    for (int i = 0; i < 200; ++i) first_200 += "\xC3\xA9";
    std::string message = " \n" + first_200;
    while (message.size() < 200000) message += "\xC3\xA9";
    const WalletError cut = WalletError::rpc(-4, first_200 + "\u2026");
    TestNode node;
    node.on_error("getblockchaininfo", -4, message);
    node.on_error("getrawmempool", -4, message);
    RecordedWaits waits;
    RpcClient client = make_client(config_for(node, RpcMode::Custom), waits);
    auto single = client.call("getblockchaininfo", rpc_params());
    ASSERT_FALSE(single.has_value());
    EXPECT_EQ(single.error(), cut);
    auto once = client.call_once("getrawmempool", rpc_params());
    ASSERT_FALSE(once.has_value());
    EXPECT_EQ(once.error(), cut);
    auto batch = client.call_batch({{"getrawmempool", rpc_params()}, {"getblockchaininfo", rpc_params()}});
    ASSERT_TRUE(batch.has_value()) << batch.error().display();
    ASSERT_EQ(batch->size(), 2u);
    for (const auto& answer : *batch) {
        ASSERT_FALSE(answer.has_value());
        EXPECT_EQ(answer.error(), cut);
    }
    // The node test shows the node's error the same way.
    const NodeTestReport report = test_node(config_for(node, RpcMode::Custom), chain::Network::Testnet, waits.options());
    EXPECT_TRUE(report.reached);
    EXPECT_TRUE(report.error == cut.display()) << report.error.value_or("no error").size() << " bytes";
}

TEST(RpcTransport, ServerErrorWithJsonRpcErrorIsRpc)
{
    TestNode node;
    node.set_rpc_status(500);
    node.on_error("getblock", -8, "Block height out of range");
    RecordedWaits waits;
    RpcClient client = make_client(config_for(node, RpcMode::Public), waits);
    auto r = client.call("getblock", rpc_params("99", 0));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), WalletError::rpc(-8, "Block height out of range"));
    EXPECT_EQ(node.request_count(), 1u);
}

TEST(RpcTransport, ErrorStatusWithoutJsonRpcErrorIsAFailure)
{
    struct Case {
        int status;
        std::string body;
    };
    const std::vector<Case> cases{
        {404, R"({"result":5})"},
        {400, R"({"result":null,"error":null})"},
        {403, R"([1,2])"},
        {500, "<html>oops</html>"},
        {418, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        TestNode node;
        node.push_reply(HttpReply::text(c.status, c.body));
        RecordedWaits waits;
        RpcClient client = make_client(config_for(node, RpcMode::Custom), waits);
        auto r = client.call("getblockchaininfo", rpc_params());
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), WalletError::node_unreachable("node at " + node.url() + ": HTTP " +
                                                           std::to_string(c.status) + ": " + c.body));
        EXPECT_EQ(node.request_count(), 1u);
    }
}

TEST(RpcTransport, BadJsonWithSuccessStatus)
{
    for (const std::string body : {"", "{", "not json", "{\"result\":1}x"}) {
        TestNode node;
        node.push_reply(HttpReply::text(200, body));
        RecordedWaits waits;
        RpcClient client = make_client(config_for(node, RpcMode::Custom), waits);
        auto r = client.call("getblockchaininfo", rpc_params());
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind(), WalletErrorKind::NodeUnreachable);
        EXPECT_TRUE(r.error().text().starts_with("bad JSON from the node: ")) << r.error().text();
        EXPECT_EQ(node.request_count(), 1u);
    }
}

TEST(RpcTransport, RefusedConnection)
{
    RpcConfig config;
    config.url = rpctest::refused_url();
    config.mode = RpcMode::Public;
    {
        RecordedWaits waits;
        RpcClient client = make_client(config, waits);
        auto r = client.call_once("sendrawtransaction", rpc_params("00"));
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind(), WalletErrorKind::NodeUnreachable);
        EXPECT_TRUE(r.error().text().starts_with("public node " + config.url + ": ")) << r.error().text();
        EXPECT_EQ(r.error().text().find("gave up"), std::string::npos);
        EXPECT_TRUE(waits.seconds.empty());
    }
    {
        RecordedWaits waits;
        RpcClient client = make_client(config, waits);
        auto r = client.call("getblockchaininfo", rpc_params());
        ASSERT_FALSE(r.has_value());
        EXPECT_TRUE(r.error().text().ends_with("; gave up after 5 tries")) << r.error().text();
        EXPECT_EQ(waits.seconds, (std::vector<std::uint64_t>{1, 2, 4, 8}));
    }
}

TEST(RpcTransport, CallOnceRepeatsOnlyAfter429)
{
    TestNode node;
    node.push_reply(HttpReply::text(429, ""));
    node.push_reply(HttpReply::text(502, "bad gateway"));
    RecordedWaits waits;
    RpcClient client = make_client(config_for(node, RpcMode::Public), waits);
    auto r = client.call_once("sendrawtransaction", rpc_params("00"));
    ASSERT_FALSE(r.has_value());
    // The 502 after one 429 retry gives up with the count of tries.
    EXPECT_EQ(r.error(), WalletError::node_unreachable("public node " + node.url() +
                                                       ": HTTP 502 bad gateway; gave up after 2 tries"));
    EXPECT_EQ(node.request_count(), 2u);
    EXPECT_EQ(waits.seconds, (std::vector<std::uint64_t>{1}));
}

TEST(RpcTransport, SlowAndClosedAnswers)
{
    {
        TestNode node;
        HttpReply slow = HttpReply::json({{"result", 1}, {"error", nullptr}, {"id", 1}});
        slow.delay = std::chrono::milliseconds(3000);
        node.push_reply(slow);
        RecordedWaits waits;
        RpcClient client = make_client(config_for(node, RpcMode::OwnNode, 1), waits);
        auto r = client.call("getblockchaininfo", rpc_params());
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind(), WalletErrorKind::NodeUnreachable);
        EXPECT_TRUE(r.error().text().starts_with("your node at " + node.url() + ": ")) << r.error().text();
    }
    {
        TestNode node;
        HttpReply closed;
        closed.close_without_answer = true;
        node.push_reply(closed);
        RecordedWaits waits;
        RpcClient client = make_client(config_for(node, RpcMode::OwnNode), waits);
        auto r = client.call("getblockchaininfo", rpc_params());
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind(), WalletErrorKind::NodeUnreachable);
    }
}

TEST(RpcTransport, RedirectsAreNotFollowed)
{
    TestNode target;
    target.on_result("getblockchaininfo", {{"blocks", 1}});
    TestNode node;
    for (int status : {301, 307}) {
        HttpReply redirect = HttpReply::text(status, "");
        redirect.headers.emplace_back("Location", target.url() + "/");
        node.push_reply(redirect);
        TempDir dir;
        RpcConfig config = config_for(node, RpcMode::OwnNode);
        config.cookie_path = dir.write(".cookie", "u:p");
        RecordedWaits waits;
        RpcClient client = make_client(config, waits);
        auto r = client.call("getblockchaininfo", rpc_params());
        ASSERT_FALSE(r.has_value());
        EXPECT_TRUE(r.error().text().starts_with("bad JSON from the node: ")) << r.error().text();
    }
    EXPECT_EQ(target.request_count(), 0u);
}

TEST(RpcTransport, RequestsGoToTheHostTheRulesChecked)
{
    // By the URL standard the host below is the loopback address and the rest
    // is path; a looser reader would take "127.0.0.1:<port>\" for a user name
    // and send the cookie to the other host.
    TestNode node;
    node.on_result("getpeerinfo", nlohmann::json::array());
    node.set_health(HttpReply::text(200, R"({"peers":1})"));
    TempDir dir;
    for (RpcMode mode : {RpcMode::OwnNode, RpcMode::Custom}) {
        SCOPED_TRACE(static_cast<int>(mode));
        node.clear_requests();
        RpcConfig config = config_for(node, mode);
        config.url += "\\@nonexistent.invalid\\";
        if (mode == RpcMode::OwnNode) config.cookie_path = dir.write(".cookie", "u:p");
        RecordedWaits waits;
        RpcClient client = make_client(config, waits);
        EXPECT_EQ(client.config().url, config.url);  // the stored text is kept as typed
        ASSERT_TRUE(client.call("getpeerinfo", rpc_params()).has_value());
        ASSERT_TRUE(client.health().has_value());
        const auto requests = node.requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].target, "/@nonexistent.invalid/");
        EXPECT_EQ(requests[1].target, "/@nonexistent.invalid/health");
        EXPECT_EQ(requests[0].header("authorization").has_value(), mode == RpcMode::OwnNode);
    }
}

TEST(RpcTransport, AnswerBodiesAreCapped)
{
    TestNode node;
    node.on_result("getblock", std::string(5000, 'a'));
    RecordedWaits waits;
    RpcClientOptions options = waits.options();
    options.max_answer_bytes = 1000;
    auto client = RpcClient::create(config_for(node, RpcMode::Custom), options);
    ASSERT_TRUE(client.has_value());
    auto r = client->call("getblock", rpc_params("1", 0));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), WalletError::node_unreachable("node at " + node.url() + ": answer larger than 1000 bytes"));
    EXPECT_EQ(node.request_count(), 1u);
    EXPECT_TRUE(waits.seconds.empty());
}

TEST(RpcTransport, ClientRefusesConfigurationsThatBreakTheRules)
{
    RpcConfig config;
    config.url = "http://192.168.1.10:18232";
    config.mode = RpcMode::Custom;
    auto client = RpcClient::create(config);
    ASSERT_FALSE(client.has_value());
    EXPECT_EQ(client.error(), WalletError::invalid_node_url(config.url));
}

TEST(RpcTransport, ConcurrentCallsTakeDistinctIds)
{
    TestNode node;
    node.on("echo", [](const nlohmann::json& params) { return testnode::MethodAnswer::ok(params.at(0)); });
    RecordedWaits waits;
    RpcClient client = make_client(config_for(node, RpcMode::Custom), waits);
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i)
                if (rpctest::as_json(client.call("echo", rpc_params(t * 100 + i))) == t * 100 + i) ++good;
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(good.load(), 40);
    std::set<std::uint64_t> ids;
    for (const auto& r : node.requests()) ids.insert(r.json()["id"].get<std::uint64_t>());
    EXPECT_EQ(ids.size(), 40u);
    EXPECT_EQ(*ids.rbegin(), 40u);
}

TEST(TestNodeConnections, EndedConnectionsLeaveNoThreads)
{
    TestNode node;
    node.on_result("getblockcount", 5);
    RecordedWaits waits;
    // The own node: a fresh connection for every request.
    RpcClient client = make_client(config_for(node, RpcMode::OwnNode), waits);
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(client.call("getblockcount", rpc_params()).has_value());
    EXPECT_EQ(node.connection_count(), 300u);
    // Each connection's thread ends on its own once its answer is out, in
    // its own time; the node joins the ended ones when it accepts the next
    // connection. So once all 300 have ended, one more request leaves only
    // its own thread.
    const auto all_ended = [&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (node.open_connections() != 0) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    };
    ASSERT_TRUE(all_ended());
    ASSERT_TRUE(client.call("getblockcount", rpc_params()).has_value());
    ASSERT_TRUE(all_ended());
    EXPECT_EQ(node.connection_count(), 301u);
    EXPECT_EQ(node.connection_threads(), 1u);
}

TEST(HttpAgentConnections, KeptOrFreshPerRequest)
{
    TestNode node;
    node.set_health(HttpReply::text(200, "{}"));
    for (bool keep : {true, false}) {
        HttpAgentSettings settings;
        settings.keep_connections = keep;
        settings.max_body_bytes = 1000;
        settings.user_agent = "test";
        HttpAgent agent(settings);
        const std::size_t before = node.connection_count();
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(agent.get(node.url() + "/health").has_value());
        EXPECT_EQ(node.connection_count() - before, keep ? 1u : 3u) << keep;
    }
}

TEST(HttpAgentConnections, OneIdleConnectionPerHost)
{
    TestNode node;
    HttpReply slow = HttpReply::text(200, "{}");
    slow.delay = std::chrono::milliseconds(200);
    node.set_health(slow);
    HttpAgentSettings settings;
    settings.max_body_bytes = 1000;
    settings.user_agent = "test";
    HttpAgent agent(settings);
    // Two requests at once need two connections; only one of them is kept,
    // so the next two at once reuse it and open one more.
    auto two_at_once = [&] {
        std::thread other([&] { EXPECT_TRUE(agent.get(node.url() + "/health").has_value()); });
        EXPECT_TRUE(agent.get(node.url() + "/health").has_value());
        other.join();
    };
    two_at_once();
    EXPECT_EQ(node.connection_count(), 2u);
    two_at_once();
    EXPECT_EQ(node.connection_count(), 3u);
}

TEST(RpcAnswer, ParseRpcAnswer)
{
    using rpctest::value_of;
    EXPECT_EQ(parse_rpc_answer(value_of(R"({"error":null,"result":5})")).value().raw(), "5");
    EXPECT_EQ(parse_rpc_answer(value_of(R"({"result":1,"result":[2]})")).value().raw(), "[2]");
    EXPECT_TRUE(parse_rpc_answer(value_of(R"({})")).value().is_null());
    EXPECT_TRUE(parse_rpc_answer(value_of(R"([1])")).value().is_null());
    EXPECT_TRUE(parse_rpc_answer(value_of(R"("x")")).value().is_null());
    struct Case {
        const char* answer;
        std::int64_t code;
        const char* message;
    };
    const std::vector<Case> errors{
        {R"({"error":{"code":"x"}})", 0, "unknown"},
        {R"({"error":{"code":-5,"message":""},"result":1})", -5, ""},
        {R"({"error":"broken"})", 0, "unknown"},
        {R"({"error":{"code":9223372036854775808,"message":7}})", 0, "unknown"},
        {R"({"error":{"code":-9223372036854775808,"message":"m"}})", INT64_MIN, "m"},
        {R"({"error":{"code":-8.5,"message":"m"}})", 0, "m"},
    };
    for (const auto& c : errors) {
        auto r = parse_rpc_answer(value_of(c.answer));
        ASSERT_FALSE(r.has_value()) << c.answer;
        EXPECT_EQ(r.error(), WalletError::rpc(c.code, c.message)) << c.answer;
    }
}

TEST(RpcAnswer, ShortenTextAndRetryAfter)
{
    EXPECT_EQ(shorten_text("  \n abc \t"), "abc");
    std::string e200;
    for (int i = 0; i < 200; ++i) e200 += "\xC3\xA9";
    EXPECT_EQ(shorten_text(e200), e200);
    EXPECT_EQ(shorten_text(e200 + "z"), e200 + "\u2026");
    EXPECT_EQ(shorten_text(""), "");

    EXPECT_EQ(parse_retry_after("+3"), 3u);
    EXPECT_EQ(parse_retry_after(" 120 "), 120u);
    EXPECT_EQ(parse_retry_after("18446744073709551615"), UINT64_MAX);
    for (const char* bad : {"", "+", "-", "-1", "1.5", "0x10", "18446744073709551616", "3 s", "++3"})
        EXPECT_FALSE(parse_retry_after(bad).has_value()) << bad;
}

}  // namespace
// A client reads each answer into the buffer of an earlier one that nothing
// holds any more: answers still held keep their text whatever follows, and
// every answer reads right, larger or smaller than the one before it.
TEST(RpcTransport, AnswersHeldStayIntactWhileLaterOnesReuseTheBuffer)
{
    TestNode node;
    node.on("echo", [](const nlohmann::json& params) {
        const std::string fill = params[0].get<std::string>();
        const auto size = params[1].get<std::size_t>();
        return testnode::MethodAnswer::ok(std::string(size, fill[0]));
    });
    RecordedWaits waits;
    RpcClient client = make_client(config_for(node, RpcMode::Custom), waits);
    auto text_of = [](const std::expected<json::Value, WalletError>& answer) {
        return answer ? answer->string().value_or("(not a string)") : "(failed)";
    };
    // {fill, size, held}: a held answer is checked again after all the others.
    struct Call {
        const char* fill;
        std::size_t size;
        bool held;
    };
    const Call calls[] = {{"a", 300000, true}, {"b", 200000, false}, {"c", 500000, false},
                          {"d", 10, true},     {"e", 400000, false}, {"f", 300000, false}};
    std::vector<std::pair<std::string, std::expected<json::Value, WalletError>>> held;
    for (const Call& call : calls) {
        auto answer = client.call("echo", rpc_params(call.fill, call.size));
        const std::string expected(call.size, call.fill[0]);
        ASSERT_EQ(text_of(answer), expected) << call.fill;
        if (call.held) held.emplace_back(expected, std::move(answer));
    }
    for (const auto& [expected, answer] : held) EXPECT_EQ(text_of(answer), expected);
}

}  // namespace wallet
