// Batches of calls and the "/health" probe against the test node.

#include <gtest/gtest.h>

#include <atomic>

#include "wallet/tests/input/rpc/rpc_fixture.hpp"

namespace wallet {
namespace {

using rpctest::config_for;
using rpctest::make_client;
using rpctest::RecordedWaits;
using testnode::HttpReply;
using testnode::TestNode;

// Call i carries i as its only parameter, so with serve_echo the right answer for position i is i,
// and an answer put in the wrong place shows up as a wrong number.
std::vector<RpcCall> echo_calls(std::size_t n)
{
    std::vector<RpcCall> calls;
    for (std::size_t i = 0; i < n; ++i) calls.push_back({"echo", rpc_params(i)});
    return calls;
}

void serve_echo(TestNode& node)
{
    node.on("echo", [](const nlohmann::json& params) { return testnode::MethodAnswer::ok(params.at(0)); });
}

// The number of calls in each request the node received.
std::vector<std::size_t> request_shapes(const TestNode& node)
{
    std::vector<std::size_t> shapes;
    for (const auto& r : node.requests()) {
        const auto body = r.json();
        shapes.push_back(body.is_array() ? body.size() : 0);  // 0: a plain request object
    }
    return shapes;
}

// The ASSERT macros return only from this helper, not from the calling test, which goes on after a
// fatal failure here.
void expect_echoes(const BatchResult& results, std::size_t n)
{
    ASSERT_EQ(results.size(), n);
    for (std::size_t i = 0; i < n; ++i) {
        // Must come before the value is read, since a call inside a successful batch can still
        // hold its own error.
        ASSERT_TRUE(results[i].has_value()) << i;
        EXPECT_EQ(rpctest::as_json(results[i]), i);
    }
}

TEST(RpcBatch, ChunksOf50AndALoneLastCall)
{
    struct Case {
        std::size_t calls;
        std::vector<std::size_t> shapes;
    };
    // The second member lists the expected requests in order. No calls send nothing, and a chunk
    // of one goes out as a plain object: 51 calls give a batch of 50 and then a 0 entry, and 120
    // calls give 50, 50 and 20.
    const std::vector<Case> cases{
        {0, {}},
        {1, {0}},
        {2, {2}},
        {51, {50, 0}},
        {120, {50, 50, 20}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.calls);
        // A new node and client per case keep the request log and the batching flag from carrying
        // over.
        TestNode node;
        serve_echo(node);
        RecordedWaits waits;
        RpcClient client = make_client(config_for(node, RpcMode::Custom), waits);
        auto results = client.call_batch(echo_calls(c.calls));
        ASSERT_TRUE(results.has_value());
        expect_echoes(*results, c.calls);
        EXPECT_EQ(request_shapes(node), c.shapes);
        // Sending a lone call as a plain request must not count as the node failing to batch.
        EXPECT_TRUE(client.batches_enabled());
    }
}

TEST(RpcBatch, IdsAreConsecutiveWithinABatch)
{
    TestNode node;
    serve_echo(node);
    RecordedWaits waits;
    RpcClient client = make_client(config_for(node, RpcMode::Custom), waits);
    // Uses up the first id, so the batch that follows starts at 2. This shows that single calls
    // and batches draw from the same counter.
    ASSERT_TRUE(client.call("echo", rpc_params(0)).has_value());
    ASSERT_TRUE(client.call_batch(echo_calls(3)).has_value());
    const auto requests = node.requests();
    ASSERT_EQ(requests.size(), 2u);
    // Compares the raw body, so the order of the keys and the absence of spaces are checked too.
    EXPECT_EQ(requests[1].body,
              R"([{"id":2,"jsonrpc":"2.0","method":"echo","params":[0]},)"
              R"({"id":3,"jsonrpc":"2.0","method":"echo","params":[1]},)"
              R"({"id":4,"jsonrpc":"2.0","method":"echo","params":[2]}])");
}

TEST(RpcBatch, AnswersInAnyOrderAreMatchedById)
{
    TestNode node;
    serve_echo(node);
    node.set_batch_order(testnode::BatchOrder::Reversed);
    RecordedWaits waits;
    RpcClient client = make_client(config_for(node, RpcMode::Custom), waits);
    // 70 calls make two chunks, of 50 and 20, so matching by id has to work with a later range of
    // ids as well as the first.
    auto results = client.call_batch(echo_calls(70));
    ASSERT_TRUE(results.has_value());
    expect_echoes(*results, 70);
}

TEST(RpcBatch, ANodeThatCannotBatchFallsBackForGood)
{
    TestNode node;
    serve_echo(node);
    // Batches get one JSON-RPC error object; plain requests are answered.
    node.set_raw_handler([](const testnode::HttpRequest& r) -> std::optional<HttpReply> {
        if (r.json().is_array())
            return HttpReply::json({{"result", nullptr}, {"error", {{"code", -32600}, {"message", "no batches"}}}, {"id", nullptr}}, 500);
        return std::nullopt;
    });
    RecordedWaits waits;
    RpcClient client = make_client(config_for(node, RpcMode::Custom), waits);
    auto results = client.call_batch(echo_calls(60));
    ASSERT_TRUE(results.has_value());
    expect_echoes(*results, 60);
    EXPECT_FALSE(client.batches_enabled());
    std::vector<std::size_t> expected{50};
    // All 60 calls are sent singly, the 50 from the refused batch and the 10 whose chunk was never
    // tried as a batch, which gives 1 + 60 = 61 requests.
    expected.resize(61, 0);  // the failed batch, then 60 plain requests
    EXPECT_EQ(request_shapes(node), expected);

    node.clear_requests();
    // The same client remembers the refusal: three calls give three plain requests and no new
    // batch attempt.
    auto later = client.call_batch(echo_calls(3));
    ASSERT_TRUE(later.has_value());
    EXPECT_EQ(request_shapes(node), (std::vector<std::size_t>{0, 0, 0}));
}

TEST(RpcBatch, WrongLengthAnswerFallsBack)
{
    TestNode node;
    serve_echo(node);
    // One element for four calls. This reply is used up by the batch, so the single calls that
    // follow reach the echo method.
    node.push_reply(HttpReply::json(nlohmann::json::array({1})));
    RecordedWaits waits;
    RpcClient client = make_client(config_for(node, RpcMode::Custom), waits);
    auto results = client.call_batch(echo_calls(4));
    ASSERT_TRUE(results.has_value());
    expect_echoes(*results, 4);
    EXPECT_FALSE(client.batches_enabled());
}

TEST(RpcBatch, MissingRepeatedAndFailedAnswers)
{
    TestNode node;
    // Answers for ids 1..4: id 2 is missing (an unknown id 99 instead), id 3
    // comes twice (the later one wins), id 4 carries a node error.
    node.push_reply(HttpReply::json(nlohmann::json::parse(R"([
        {"id":1,"result":"one","error":null},
        {"id":99,"result":"stray","error":null},
        {"id":3,"result":"early","error":null},
        {"id":3,"result":"late","error":null}
    ])")));
    RecordedWaits waits;
    RpcClient client = make_client(config_for(node, RpcMode::Custom), waits);
    auto results = client.call_batch(echo_calls(4));
    // The batch as a whole succeeds. Calls 2 and 4 find no answer with their id and each get an
    // error in their own place, while the stray id 99 is ignored.
    ASSERT_TRUE(results.has_value());
    ASSERT_EQ(results->size(), 4u);
    EXPECT_EQ(rpctest::as_json((*results)[0]), "one");
    EXPECT_EQ((*results)[1].error(), WalletError::internal("batch answer without a matching id"));
    EXPECT_EQ(rpctest::as_json((*results)[2]), "late");
    EXPECT_EQ((*results)[3].error(), WalletError::internal("batch answer without a matching id"));

    TestNode second;
    serve_echo(second);
    second.on("fails", [](const nlohmann::json&) { return testnode::MethodAnswer::fail(-5, "No such mempool or blockchain transaction"); });
    RpcClient c2 = make_client(config_for(second, RpcMode::Custom), waits);
    std::vector<RpcCall> calls = echo_calls(3);
    // Replaces only the middle call, so its neighbours must still return 0 and 2, their original
    // positions.
    calls[1] = {"fails", rpc_params()};
    auto mixed = c2.call_batch(calls);
    ASSERT_TRUE(mixed.has_value());
    EXPECT_EQ(rpctest::as_json((*mixed)[0]), 0);
    EXPECT_EQ((*mixed)[1].error(), WalletError::rpc(-5, "No such mempool or blockchain transaction"));
    EXPECT_EQ(rpctest::as_json((*mixed)[2]), 2);
    // An error for one call is an ordinary answer and must not switch batching off.
    EXPECT_TRUE(c2.batches_enabled());
}

TEST(RpcBatch, AFailureStatusKeepsEachCallsAnswer)
{
    // A node that answers batches holding an error with status 500: every
    // call still gets its own result or error.
    TestNode node;
    serve_echo(node);
    node.on("fails", [](const nlohmann::json&) { return testnode::MethodAnswer::fail(-8, "Block height out of range"); });
    // With this status a client that looked only at the HTTP code would lose the two good answers.
    node.set_rpc_status(500);
    RecordedWaits waits;
    RpcClient client = make_client(config_for(node, RpcMode::Custom), waits);
    std::vector<RpcCall> calls = echo_calls(3);
    calls[1] = {"fails", rpc_params()};
    auto results = client.call_batch(calls);
    ASSERT_TRUE(results.has_value()) << results.error().text();
    EXPECT_EQ(rpctest::as_json((*results)[0]), 0);
    EXPECT_EQ((*results)[1].error(), WalletError::rpc(-8, "Block height out of range"));
    EXPECT_EQ(rpctest::as_json((*results)[2]), 2);
    EXPECT_TRUE(client.batches_enabled());

    // A failure status whose body is not JSON-RPC answers stays a failure.
    for (const char* body : {"[1,2]", "[]", R"([{"id":1}])", R"([{"result":1}])"}) {
        node.push_reply(HttpReply::text(500, body));
        auto failed = client.call_batch(echo_calls(2));
        ASSERT_FALSE(failed.has_value()) << body;
        // The body is quoted in the message, and the failure covers the whole batch instead of
        // leading to single calls.
        EXPECT_EQ(failed.error(), WalletError::node_unreachable("node at " + node.url() + ": HTTP 500: " + body));
    }
}

TEST(RpcBatch, UnreachableNodeEndsTheWholeBatch)
{
    TestNode node;
    serve_echo(node);
    // The first chunk is answered; then the node goes away.
    std::atomic<int> seen{0};
    node.set_raw_handler([&](const testnode::HttpRequest&) -> std::optional<HttpReply> {
        // The old value is tested, so only the first request passes through to the echo method;
        // later ones have their connection closed without an answer.
        if (seen++ == 0) return std::nullopt;
        HttpReply closed;
        closed.close_without_answer = true;
        return closed;
    });
    RecordedWaits waits;
    RpcClient client = make_client(config_for(node, RpcMode::OwnNode), waits);
    auto results = client.call_batch(echo_calls(60));
    // The 50 answers already received are given up: the caller gets either a result for the full
    // list or one error.
    ASSERT_FALSE(results.has_value());
    EXPECT_EQ(results.error().kind(), WalletErrorKind::NodeUnreachable);
    // The second chunk appears once and no plain requests follow, so in this mode a lost
    // connection is neither retried nor taken as a sign that the node cannot batch.
    EXPECT_EQ(request_shapes(node), (std::vector<std::size_t>{50, 10}));

    RpcConfig refused;
    refused.url = rpctest::refused_url();
    refused.mode = RpcMode::Custom;
    RpcClient far = make_client(refused, waits);
    // Here the retries run out instead, and a single error stands for all 120 calls.
    auto none = far.call_batch(echo_calls(120));
    ASSERT_FALSE(none.has_value());
    EXPECT_TRUE(none.error().text().ends_with("; gave up after 5 tries"));
}

TEST(RpcBatch, AnswerIdsAndIndex)
{
    std::vector<json::Value> values;
    rpctest::value_of(R"([{"id":5},{"id":-1},{"id":"7"},[],{"id":2.0},{"id":18446744073709551615}])")
        .for_each_element([&](const json::Value& v) {
            values.push_back(v);
            return true;
        });
    // The result keeps one entry per element, in order, with 0 where there is no usable id.
    // Negative numbers, strings, non-objects and even 2.0 count as unusable, while the largest
    // 64-bit value is kept.
    EXPECT_EQ(batch_answer_ids(values), (std::vector<std::uint64_t>{5, 0, 0, 0, 0, UINT64_MAX}));
    auto index = index_batch_answers(rpctest::value_of(R"([{"id":1,"v":"a"},{"id":1,"v":"b"},{"v":"c"},3,{"id":0}])"));
    // The two keys are 1 and 0. For the repeated id 1 the later answer "b" wins, and the element
    // without an id and the bare 3 add no keys of their own.
    ASSERT_EQ(index.size(), 2u);
    EXPECT_EQ(index.at(1).find("v")->string(), "b");
    EXPECT_TRUE(index.contains(0));
}

TEST(RpcHealth, StatusPageReadings)
{
    TestNode node;
    node.set_health(HttpReply::text(200, R"({"blocks": 100, "height": "x", "peer_count": 8, "connections": 3, "synced": "yes"})"));
    RecordedWaits waits;
    RpcClient client = make_client(config_for(node, RpcMode::Custom), waits);
    // The result has two layers: the outer one holds an error, and the inner one is empty when the
    // node has no usable health page.
    auto h = client.health();
    ASSERT_TRUE(h.has_value());
    ASSERT_TRUE(h->has_value());
    // The height falls through from the string "x" to blocks, peer_count is preferred to
    // connections, and the string "yes" is not taken as a boolean.
    EXPECT_EQ(**h, (NodeHealth{100, 8, std::nullopt, std::nullopt}));
    const auto requests = node.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/health");
    // The probe must go out without credentials.
    EXPECT_FALSE(requests[0].header("authorization").has_value());

    struct Case {
        std::string body;
        NodeHealth health;
    };
    // In the first case -1 and 5.5 are passed over and node_height gives 7. The second holds the
    // largest 32-bit value, which must still fit. In the third peer_best_height is preferred to
    // network_height, giving 9. JSON that is not an object still counts as a page, just one with
    // no readings.
    const std::vector<Case> cases{
        {R"({"height":-1,"blocks":5.5,"node_height":7,"peers":null,"synced":true,"network_height":5})",
         {7, std::nullopt, true, 5}},
        {R"({"height":4294967295,"peers":4294967295,"network_height":4294967295})",
         {4294967295u, 4294967295u, std::nullopt, 4294967295u}},
        {R"({"peer_best_height":9,"network_height":10,"synced":false})", {std::nullopt, std::nullopt, false, 9}},
        {R"([1,2,3])", {}},
        {R"({})", {}},
        {R"("ok")", {}},
    };
    for (const auto& c : cases) {
        node.set_health(HttpReply::text(200, c.body));
        auto r = client.health();
        ASSERT_TRUE(r.has_value() && r->has_value()) << c.body;
        EXPECT_EQ(**r, c.health) << c.body;
    }
}

// A number beyond 32 bits is the node's error, never its low 32 bits: the
// first key that holds a non-negative integer decides, as for the other
// answers whose heights must fit.
TEST(RpcHealth, NumbersBeyond32BitsAreTheNodesError)
{
    TestNode node;
    RecordedWaits waits;
    RpcClient client = make_client(config_for(node, RpcMode::Custom), waits);
    // Cut to 32 bits, 4294967301 would read as a believable height of 5. In that case node_height
    // holds a valid 7, but the search has already stopped at blocks. A string or -1 does not stop
    // it, so the last case reports network_height.
    const std::vector<std::pair<std::string, std::string>> cases{
        {R"({"height":4294967296,"synced":true})", "/health height out of range: 4294967296"},
        {R"({"height":"x","blocks":4294967301,"node_height":7})", "/health blocks out of range: 4294967301"},
        {R"({"node_height":18446744073709551615})", "/health node_height out of range: 18446744073709551615"},
        {R"({"peers":4294967298})", "/health peers out of range: 4294967298"},
        {R"({"peer_best_height":4294967396})", "/health peer_best_height out of range: 4294967396"},
        {R"({"peer_best_height":-1,"network_height":8589934592})", "/health network_height out of range: 8589934592"},
    };
    for (const auto& [body, text] : cases) {
        node.set_health(HttpReply::text(200, body));
        auto r = client.health();
        ASSERT_FALSE(r.has_value()) << body;
        EXPECT_EQ(r.error(), WalletError::internal(text)) << body;
    }
}

TEST(RpcHealth, ErrorStatusesByMode)
{
    TestNode node;
    RecordedWaits waits;
    RpcClient custom = make_client(config_for(node, RpcMode::Custom), waits);
    RpcClient pub = make_client(config_for(node, RpcMode::Public), waits);
    // The three clients share one node and one record of waits, so the check at the end covers
    // them all.
    RpcClient own = make_client(config_for(node, RpcMode::OwnNode), waits);

    EXPECT_EQ(custom.health().value(), std::nullopt);  // no page: 404
    node.set_health(HttpReply::text(503, "down"));
    EXPECT_EQ(custom.health().value(), std::nullopt);
    EXPECT_EQ(own.health().value(), std::nullopt);
    // Only the public mode treats the 503 as an error; for the other two it means the same as
    // having no page.
    EXPECT_EQ(pub.health().error(), WalletError::node_unreachable("public node " + node.url() + ": /health HTTP 503"));
    node.set_health(HttpReply::text(429, ""));
    // Rate limiting is reported even in a mode that ignores a 503.
    EXPECT_EQ(custom.health().error(),
              WalletError::node_busy("node at " + node.url() + " is rate-limiting requests (HTTP 429)"));
    // A success status with a body that is not JSON is an error, not a missing page.
    node.set_health(HttpReply::text(200, "<html>"));
    auto bad = custom.health();
    ASSERT_FALSE(bad.has_value());
    EXPECT_TRUE(bad.error().text().starts_with("bad /health answer: "));
    EXPECT_TRUE(waits.seconds.empty());  // never retried
}

TEST(RpcHealth, ProbedPathFollowsTheUrl)
{
    TestNode node;
    node.set_health(HttpReply::text(200, "{}"));
    RecordedWaits waits;
    // Trailing slashes are dropped before "/health" is added, and a path already in the URL is
    // kept, so "/rpc/" gives "/rpc/health" with no doubled slash.
    for (const auto& [suffix, target] : std::vector<std::pair<std::string, std::string>>{
             {"/", "/health"}, {"///", "/health"}, {"/rpc", "/rpc/health"}, {"/rpc/", "/rpc/health"}}) {
        RpcConfig config = config_for(node, RpcMode::Custom);
        config.url += suffix;
        // Without this, the count of 1 and the look at request 0 below would include the earlier
        // rounds.
        node.clear_requests();
        RpcClient client = make_client(config, waits);
        ASSERT_TRUE(client.health().has_value());
        ASSERT_EQ(node.request_count(), 1u);
        EXPECT_EQ(node.requests()[0].target, target) << suffix;
    }
}

}  // namespace
}  // namespace wallet
