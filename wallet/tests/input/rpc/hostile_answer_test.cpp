// Hostile node answers: nesting 100,000 deep and valid answers of countless
// tiny elements end in an error, without recursion and without building a
// document beside the answer.

#include <gtest/gtest.h>

#include "wallet/src/rpc/methods.hpp"
#include "wallet/tests/input/rpc/hostile_answers.hpp"
#include "wallet/tests/input/rpc/rpc_fixture.hpp"

namespace wallet {
namespace {

using rpctest::config_for;
using rpctest::make_client;
using rpctest::RecordedWaits;
using testnode::HttpReply;
using testnode::TestNode;

// Feeds the node client answers that are too deep or too crowded and checks that each ends in a
// plain error. The canned reply goes through a test node and a real client, either by a raw call
// or by one of the typed methods. Depth is refused while the JSON is read and reported as an
// unreachable node, whereas too many elements is an internal error of the method that reads the
// list.
TEST(HostileAnswers, DeepNestingIsBadJson)
{
    const std::string deep = hostile::deep_nesting_answer(100'000);
    for (const int status : {200, 500}) {
        SCOPED_TRACE(status);
        TestNode node;
        node.push_reply(HttpReply::text(status, deep));
        RecordedWaits waits;
        RpcClient client = make_client(config_for(node, RpcMode::Custom), waits);
        auto r = client.call("getblockhash", rpc_params(1));
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind(), WalletErrorKind::NodeUnreachable);
        if (status == 200) {
            // The object opener and the 63 arrays after it use up the 64 levels. The text before
            // the first bracket is 10 characters long, so the 64th bracket, the first one too
            // many, stands at column 74.
            EXPECT_EQ(r.error().text(), "bad JSON from the node: recursion limit exceeded at line 1 column 74");
        }
    }

    TestNode node;
    node.push_reply(HttpReply::text(200, "[" + deep + "," + deep + "]"));
    RecordedWaits waits;
    RpcClient client = make_client(config_for(node, RpcMode::Custom), waits);
    auto batch = client.call_batch({{"getblock", rpc_params("1", 0)}, {"getblock", rpc_params("2", 0)}});
    ASSERT_FALSE(batch.has_value());
    EXPECT_TRUE(batch.error().text().starts_with("bad JSON from the node: recursion limit exceeded"));
}

TEST(HostileAnswers, NestingUpToTheLimitIsRead)
{
    // The answer object and 63 arrays: 64 levels.
    TestNode node;
    node.push_reply(HttpReply::text(200, hostile::deep_nesting_answer(json::MAX_VALUE_DEPTH - 1)));
    node.push_reply(HttpReply::text(200, hostile::deep_nesting_answer(json::MAX_VALUE_DEPTH)));
    RecordedWaits waits;
    RpcClient client = make_client(config_for(node, RpcMode::Custom), waits);
    auto fits = client.call("getpeerinfo", rpc_params());
    ASSERT_TRUE(fits.has_value());
    // The raw result is the text of the 63 nested arrays, an opening and a closing bracket each,
    // so 126 characters. One array more makes 65 levels with the object, and the second call
    // fails.
    EXPECT_EQ(fits->raw().size(), 2 * (json::MAX_VALUE_DEPTH - 1));
    auto deeper = client.call("getpeerinfo", rpc_params());
    ASSERT_FALSE(deeper.has_value());
    EXPECT_TRUE(deeper.error().text().starts_with("bad JSON from the node: recursion limit exceeded"));
}

TEST(HostileAnswers, HugeArraysEndInTheReadersError)
{
    // This is 4 MiB. With "0" as the element, each one takes two bytes with its comma, which makes
    // about 2.1 million elements.
    constexpr std::size_t SIZE = 4u << 20;
    // Lists whose elements would take more memory than their text.
    for (const char* element : {"0", R"("")", R"("0123456789abcdef")"}) {
        SCOPED_TRACE(element);
        TestNode node;
        node.push_reply(HttpReply::text(200, hostile::huge_array_answer(SIZE, element)));
        RecordedWaits waits;
        RpcClient client = make_client(config_for(node, RpcMode::Custom), waits);
        auto r = get_raw_mempool(client);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind(), WalletErrorKind::Internal);
        EXPECT_TRUE(r.error().text().starts_with("getrawmempool: too many elements for their size: "))
            << r.error().text();
    }

    // The same shape where a block is expected.
    TestNode node;
    node.push_reply(HttpReply::text(200, hostile::huge_array_answer(SIZE)));
    RecordedWaits waits;
    RpcClient client = make_client(config_for(node, RpcMode::Custom), waits);
    // A list is no hash text, so the result is the ordinary error for a malformed hash, whatever
    // the size of the list.
    EXPECT_EQ(get_block_hash(client, 1).error(), WalletError::internal("bad getblockhash"));
}

}  // namespace
}  // namespace wallet
