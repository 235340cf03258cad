// The typed node methods and the readers of their list answers.

#include "wallet/src/rpc/methods.hpp"

#include <gtest/gtest.h>

#include "wallet/src/records/node_answers.hpp"
#include "wallet/tests/input/rpc/rpc_fixture.hpp"

namespace wallet {
namespace {

using rpctest::config_for;
using rpctest::make_client;
using rpctest::RecordedWaits;
using testnode::HttpReply;
using testnode::MethodAnswer;
using testnode::TestNode;

std::vector<std::string> addresses(std::size_t n)
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back("tmAddr" + std::to_string(i));
    return out;
}

TEST(NodeMethods, AddressTxidsInChunksWithoutRepeats)
{
    TestNode node;
    // Each chunk reports its first address as a txid, and "shared" from the
    // first and the last chunk.
    node.on("getaddresstxids", [](const nlohmann::json& params) {
        const auto& list = params.at(0).at("addresses");
        nlohmann::json txids = nlohmann::json::array({list.at(0)});
        if (list.at(0) == "tmAddr0" || list.at(0) == "tmAddr400") txids.push_back("shared");
        return MethodAnswer::ok(txids);
    });
    RecordedWaits waits;
    RpcClient client = make_client(config_for(node, RpcMode::Custom), waits);
    auto txids = get_address_txids(client, addresses(450), 5, 900);
    ASSERT_TRUE(txids.has_value());
    EXPECT_EQ(*txids, (std::vector<std::string>{"tmAddr0", "shared", "tmAddr200", "tmAddr400"}));

    const auto requests = node.requests();
    ASSERT_EQ(requests.size(), 3u);
    std::vector<std::size_t> sizes;
    for (const auto& r : requests) sizes.push_back(r.json()["params"][0]["addresses"].size());
    EXPECT_EQ(sizes, (std::vector<std::size_t>{200, 200, 50}));
    EXPECT_TRUE(requests[2].body.ends_with(R"("tmAddr449"],"end":900,"start":5}]})")) << requests[2].body;
    EXPECT_TRUE(requests[2].body.starts_with(R"({"id":3,"jsonrpc":"2.0","method":"getaddresstxids","params":[{"addresses":["tmAddr400",)"));
}

TEST(NodeMethods, AddressUtxosKeepRepeatsAndEmptyListsSendNothing)
{
    TestNode node;
    const nlohmann::json utxo = {{"address", "tmA"}, {"txid", std::string(64, 'a')}, {"outputIndex", 1},
                                 {"script", "76a9"}, {"satoshis", 5000},           {"height", 10}};
    node.on_result("getaddressutxos", nlohmann::json::array({utxo}));
    RecordedWaits waits;
    RpcClient client = make_client(config_for(node, RpcMode::Custom), waits);
    auto utxos = get_address_utxos(client, addresses(201));
    ASSERT_TRUE(utxos.has_value());
    ASSERT_EQ(utxos->size(), 2u);
    EXPECT_EQ((*utxos)[0], (NodeUtxo{"tmA", std::string(64, 'a'), 1, "76a9", 5000, 10}));
    EXPECT_EQ((*utxos)[0], (*utxos)[1]);
    EXPECT_EQ(node.requests()[0].json()["params"][0]["addresses"].size(), 200u);
    EXPECT_EQ(node.requests()[1].body,
              R"({"id":2,"jsonrpc":"2.0","method":"getaddressutxos","params":[{"addresses":["tmAddr200"]}]})");

    node.clear_requests();
    EXPECT_TRUE(get_address_utxos(client, {}).value().empty());
    EXPECT_TRUE(get_address_txids(client, {}, 1, 2).value().empty());
    EXPECT_EQ(node.request_count(), 0u);
}

TEST(NodeMethods, BadlyShapedResults)
{
    TestNode node;
    RecordedWaits waits;
    RpcClient client = make_client(config_for(node, RpcMode::Custom), waits);

    node.on_result("getblockhash", 123);
    EXPECT_EQ(get_block_hash(client, 0).error(), WalletError::internal("bad getblockhash"));
    EXPECT_EQ(node.requests().back().json()["params"], nlohmann::json::array({0}));
    node.on_result("getblockhash", "00ab");
    EXPECT_EQ(get_block_hash(client, 4294967295u).value(), "00ab");
    EXPECT_EQ(node.requests().back().json()["params"], nlohmann::json::array({4294967295u}));

    for (const char* info : {R"({"blocks":12.0})", R"({"blocks":-1})", R"({"blocks":"5"})", R"([])", R"({})"}) {
        node.on_result("getblockchaininfo", nlohmann::json::parse(info));
        EXPECT_EQ(get_tip_height(client).error(), WalletError::internal("getblockchaininfo without blocks")) << info;
    }
    node.on_result("getblockchaininfo", nlohmann::json::parse(R"({"blocks":4294967295})"));
    EXPECT_EQ(get_tip_height(client).value(), 4294967295u);
    node.on_result("getblockchaininfo", nlohmann::json::parse(R"({"blocks":4294967297})"));
    EXPECT_EQ(get_tip_height(client).error(),
              WalletError::internal("getblockchaininfo blocks out of range: 4294967297"));
    EXPECT_EQ(get_blockchain_info(client).value().find("blocks")->raw(), "4294967297");

    node.on_result("getrawmempool", nlohmann::json::parse(R"(["a",5])"));
    EXPECT_EQ(get_raw_mempool(client).error(),
              WalletError::internal("getrawmempool: invalid type: integer `5`, expected a string"));
    node.on_result("getrawmempool", nlohmann::json::parse(R"({"a":1})"));
    EXPECT_EQ(get_raw_mempool(client).error(), WalletError::internal("getrawmempool: invalid type: map, expected a sequence"));
    node.on_result("getrawmempool", nlohmann::json::parse(R"(["b","a"])"));
    EXPECT_EQ(get_raw_mempool(client).value(), (std::vector<std::string>{"b", "a"}));

    node.on_result("getaddresstxids", nullptr);
    EXPECT_EQ(get_address_txids(client, {"t"}, 1, 2).error(),
              WalletError::internal("getaddresstxids: invalid type: null, expected a sequence"));
    node.on_result("getaddressutxos", nlohmann::json::parse(R"([{"address":"a"}])"));
    EXPECT_EQ(get_address_utxos(client, {"t"}).error(), WalletError::internal("getaddressutxos: missing field `txid`"));
}

TEST(NodeMethods, BroadcastAcceptsAKnownTransaction)
{
    TestNode node;
    RecordedWaits waits;
    RpcClient client = make_client(config_for(node, RpcMode::Public), waits);
    const std::string txid(64, 'c');

    node.on_result("sendrawtransaction", "node-txid");
    EXPECT_EQ(send_raw_transaction(client, "0500", txid).value(), "node-txid");
    EXPECT_EQ(node.requests().back().json()["params"], nlohmann::json::array({"0500"}));

    node.on_error("sendrawtransaction", -27, "transaction already exists in mempool");
    EXPECT_EQ(send_raw_transaction(client, "0500", txid).value(), txid);
    node.on_error("sendrawtransaction", -27, "transaction already in block chain");
    EXPECT_EQ(send_raw_transaction(client, "0500", txid).error(), WalletError::rpc(-27, "transaction already in block chain"));
    node.on_error("sendrawtransaction", -26, "bad-txns-inputs-spent");
    EXPECT_EQ(send_raw_transaction(client, "0500", txid).error().kind(), WalletErrorKind::Rpc);
    node.on_result("sendrawtransaction", 7);
    EXPECT_EQ(send_raw_transaction(client, "0500", txid).error(), WalletError::internal("bad sendrawtransaction"));
    EXPECT_TRUE(waits.seconds.empty());
}

TEST(NodeMethods, BroadcastIsRepeatedOnlyAfter429)
{
    TestNode node;
    node.on_result("sendrawtransaction", "abc");
    node.push_reply(HttpReply::text(502, "gateway"));
    RecordedWaits waits;
    RpcClient client = make_client(config_for(node, RpcMode::Public), waits);
    auto r = send_raw_transaction(client, "00", "abc");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), WalletError::node_unreachable("public node " + node.url() + ": HTTP 502 gateway"));
    EXPECT_EQ(node.request_count(), 1u);

    node.push_reply(HttpReply::text(429, ""));
    EXPECT_EQ(send_raw_transaction(client, "00", "abc").value(), "abc");
    EXPECT_EQ(node.request_count(), 3u);
    EXPECT_EQ(waits.seconds, (std::vector<std::uint64_t>{1}));
}

TEST(NodeMethods, CallBuilders)
{
    const auto raw = getrawtransaction_calls({"aa", "bb"});
    ASSERT_EQ(raw.size(), 2u);
    EXPECT_EQ(raw[1].method, "getrawtransaction");
    EXPECT_EQ(raw[1].params, R"(["bb",1])");
    const auto txids = getaddresstxids_calls({{0, 0, "tmA"}, {3, 1, "tmB"}}, 120);
    ASSERT_EQ(txids.size(), 2u);
    EXPECT_EQ(txids[0].method, "getaddresstxids");
    EXPECT_EQ(txids[1].params, R"([{"addresses":["tmB"],"end":120,"start":1}])");
    EXPECT_TRUE(getrawtransaction_calls({}).empty());
}

TEST(NodeAnswerReaders, UnspentOutputForms)
{
    using rpctest::value_of;
    struct Case {
        std::string element;
        std::string error;  // empty: reads
    };
    const std::vector<Case> cases{
        {R"({"address":"a","txid":"t","outputIndex":0,"script":"s","satoshis":1,"height":2,"extra":[{"x":1}]})", ""},
        {R"(["a","t",0,"s",1,2])", ""},
        {R"({"address":"a","txid":"t","outputIndex":0,"script":"s","height":2})", "missing field `satoshis`"},
        {R"("x")", R"(invalid type: string "x", expected struct NodeUtxo)"},
        {R"(5)", "invalid type: integer `5`, expected struct NodeUtxo"},
        {R"(null)", "invalid type: null, expected struct NodeUtxo"},
        {R"(["a","t",0,"s",1])", "invalid length 5, expected struct NodeUtxo with 6 elements"},
        {R"(["a","t",0,"s",1,2,3])", "trailing characters"},
        {R"(["a","t",-1,"s",1,2])", "invalid value: integer `-1`, expected u32"},
        {R"(["a","t",4294967296,"s",1,2])", "invalid value: integer `4294967296`, expected u32"},
        {R"(["a","t",1.0,"s",1,2])", "invalid type: floating point `1.0`, expected u32"},
        {R"(["a","t",0,"s",true,2])", "invalid type: boolean `true`, expected u64"},
        {R"([7,"t",0,"s",1,2])", "invalid type: integer `7`, expected a string"},
    };
    for (const auto& c : cases) {
        auto r = node_utxos_from_json(value_of("[" + c.element + "]"));
        if (c.error.empty()) {
            ASSERT_TRUE(r.has_value()) << c.element << ": " << r.error();
            EXPECT_EQ(r->at(0), (NodeUtxo{"a", "t", 0, "s", 1, 2}));
        } else {
            ASSERT_FALSE(r.has_value()) << c.element;
            EXPECT_EQ(r.error(), c.error) << c.element;
        }
    }
    EXPECT_EQ(strings_from_json(value_of(R"(["x",["y"]])")).error(), "invalid type: sequence, expected a string");
}

}  // namespace
}  // namespace wallet
