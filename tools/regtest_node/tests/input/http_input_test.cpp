// What the node reads from outside, each refused with a node's error and
// never a crash: bodies that are not JSON-RPC, batches of every shape, method
// parameters of the wrong type or range, text that is not UTF-8, bodies over
// the cap, requests without the cookie, and mangled transactions.

#include <gtest/gtest.h>
#include <httplib.h>

#include <random>

#include <nlohmann/json.hpp>

#include "chain_protocol/src/value/txid.hpp"
#include "protocol/src/transaction/builder.hpp"
#include "tools/regtest_node/testing/regtest_testing.hpp"

namespace regtest::test {
namespace {

using nlohmann::json;

struct Posted {
    int status = 0;
    json body;
};

Posted post(testing::TestNode& node, const std::string& body, const httplib::Headers& headers = {})
{
    httplib::Client client("127.0.0.1", node.port());
    const auto res = client.Post("/", headers, body, "application/json");
    if (!res) return {};
    return {res->status, json::parse(res->body, nullptr, false)};
}

std::unique_ptr<testing::TestNode> node_without_spend_key()
{
    testing::StartOptions options;
    options.spend_key = false;
    auto node = testing::start_node(options);
    EXPECT_TRUE(node) << node.error();
    return std::move(*node);
}

TEST(RegtestHttpInput, BodiesThatAreNoRequest)
{
    auto node = node_without_spend_key();
    struct Case {
        std::string body;
        int status;
        std::int64_t code;
    };
    const std::vector<Case> cases{
        {"", 500, -32700},
        {"{\"method\":", 500, -32700},
        {"5", 400, -32600},
        {"[]", 400, -32600},
        {"{\"id\":1}", 400, -32600},
        {"{\"id\":1,\"method\":7}", 400, -32600},
        {"{\"id\":1,\"method\":\"getblockcount\",\"params\":{}}", 400, -32600},
        {"{\"id\":1,\"method\":\"nosuchmethod\",\"params\":[]}", 404, -32601},
        {"{\"id\":1,\"method\":\"getblockhash\",\"params\":[\"0\"]}", 500, -3},
        {"{\"id\":1,\"method\":\"getblockhash\",\"params\":[1]}", 500, -8},
        {"{\"id\":1,\"method\":\"getblockhash\",\"params\":[-1]}", 500, -8},
        {"{\"id\":1,\"method\":\"getblock\",\"params\":[\"99999999999\",0]}", 500, -8},
        {"{\"id\":1,\"method\":\"getblock\",\"params\":[\"0\",7]}", 500, -8},
        {"{\"id\":1,\"method\":\"getblock\",\"params\":[\"" + std::string(64, 'z') + "\",0]}", 500, -8},
        {"{\"id\":1,\"method\":\"getblock\",\"params\":[\"" + std::string(64, 'a') + "\",0]}", 500, -5},
        {"{\"id\":1,\"method\":\"getblock\",\"params\":[[],0]}", 500, -3},
        {"{\"id\":1,\"method\":\"z_gettreestate\",\"params\":[\"-1\"]}", 500, -8},
        {"{\"id\":1,\"method\":\"getrawtransaction\",\"params\":[\"xyz\",1]}", 500, -8},
        {"{\"id\":1,\"method\":\"getaddresstxids\",\"params\":[{\"addresses\":[5]}]}", 500, -5},
        {"{\"id\":1,\"method\":\"getaddressutxos\",\"params\":[{\"addresses\":\"t\"}]}", 500, -5},
        {"{\"id\":1,\"method\":\"sendrawtransaction\",\"params\":[\"abc\"]}", 500, -22},
        {"{\"id\":1,\"method\":\"sendrawtransaction\",\"params\":[]}", 500, -3},
        {"{\"id\":1,\"method\":\"generatetoaddress\",\"params\":[1,\"nope\"]}", 500, -5},
        {"{\"id\":1,\"method\":\"generatetoaddress\",\"params\":[1001,\"nope\"]}", 500, -5},
        {"{\"id\":1,\"method\":\"regtest_fault\",\"params\":[\"status\",1,99]}", 500, -8},
        {"{\"id\":1,\"method\":\"regtest_reorg\",\"params\":[1,1,\"nope\"]}", 500, -5},
        // JSON text must be UTF-8.
        {"{\"id\":1,\"method\":\"getrawtransaction\",\"params\":[\"\xff\xfe\",1]}", 500, -32700},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const Posted p = post(*node, c.body);
        EXPECT_EQ(p.status, c.status);
        ASSERT_TRUE(p.body.is_object()) << p.body;
        EXPECT_EQ(p.body["error"]["code"], c.code) << p.body;
        EXPECT_TRUE(p.body["result"].is_null());
    }
    EXPECT_EQ(node->call("getblockcount").value(), 0);
}

TEST(RegtestHttpInput, BatchesAnswerEveryElementInOrder)
{
    auto node = node_without_spend_key();
    const Posted p = post(*node, R"([{"id":3,"method":"getblockcount"},5,{"id":"x","method":"getblockhash","params":[9]},
                                     {"id":4,"method":"getpeerinfo","params":[]}])");
    EXPECT_EQ(p.status, 200);
    ASSERT_TRUE(p.body.is_array());
    ASSERT_EQ(p.body.size(), 4u);
    EXPECT_EQ(p.body[0]["id"], 3);
    EXPECT_EQ(p.body[0]["result"], 0);
    EXPECT_EQ(p.body[1]["error"]["code"], -32600);
    EXPECT_EQ(p.body[2]["id"], "x");
    EXPECT_EQ(p.body[2]["error"]["code"], -8);
    EXPECT_EQ(p.body[3]["result"], json::array());

    json too_many = json::array();
    for (int i = 0; i < 1001; ++i) too_many.push_back({{"id", i}, {"method", "getblockcount"}});
    EXPECT_EQ(post(*node, too_many.dump()).status, 400);
}

TEST(RegtestHttpInput, OversizedBodiesAndMissingCookiesAreRefused)
{
    testing::StartOptions options;
    options.cookie = true;
    options.spend_key = false;
    auto node = testing::start_node(options);
    ASSERT_TRUE(node) << node.error();
    httplib::Client client("127.0.0.1", (*node)->port());
    const auto big = client.Post("/", std::string(9u * 1024 * 1024, ' '), "application/json");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->status, 413);
    const auto anonymous = client.Post("/", R"({"id":1,"method":"getblockcount"})", "application/json");
    ASSERT_TRUE(anonymous);
    EXPECT_EQ(anonymous->status, 401);
    EXPECT_TRUE(anonymous->body.empty());
    const auto guessed = client.Post("/", {{"Authorization", "Basic X19jb29raWVfXzphYmM="}},
                                     R"({"id":1,"method":"getblockcount"})", "application/json");
    ASSERT_TRUE(guessed);
    EXPECT_EQ(guessed->status, 401);
    const auto health = client.Get("/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
}

// Seeded random changes to a valid transaction: each is refused or (when the
// change left it valid) accepted, never a crash, and the node keeps serving.
TEST(RegtestHttpInput, MangledTransactionsAreAnsweredWithErrors)
{
    auto node = node_without_spend_key();
    std::array<std::uint8_t, 32> key{};
    key.fill(5);
    protocol::tx::TransparentBuilder builder(chain::ConsensusBranch::Nu6, 0);
    ASSERT_TRUE(builder.add_p2pkh_input({chain::Hash32{9}, 1}, 100'000, key));
    ASSERT_TRUE(builder.add_output(std::vector<std::uint8_t>(25, 0x76), 90'000));
    const auto valid = builder.build();
    ASSERT_TRUE(valid);

    const std::uint32_t seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    for (int i = 0; i < 300; ++i) {
        std::vector<std::uint8_t> bytes = valid->bytes;
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits && !bytes.empty(); ++e) {
            switch (rng() % 3) {
            case 0: bytes[rng() % bytes.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
            case 1: bytes.resize(rng() % bytes.size()); break;
            default: bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(rng() % bytes.size()), 0xFF); break;
            }
        }
        const auto answer = node->call("sendrawtransaction", {chain::to_hex(bytes)});
        EXPECT_FALSE(answer);
    }
    EXPECT_EQ(post(*node, R"({"id":1,"method":"getblockcount"})").body["result"], 0);
}

}  // namespace
}  // namespace regtest::test
