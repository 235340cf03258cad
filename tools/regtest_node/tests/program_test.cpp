// The vorlane-regtest-node program, started as a child process on a free
// port: it prints its listening line, answers with the cookie it wrote,
// stops on SIGTERM with exit status 0 and removes its cookie.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "tools/regtest_node/tests/node_fixture.hpp"
#include "wallet/src/rpc/chain_check.hpp"
#include "wallet/src/rpc/methods.hpp"

namespace regtest::test {
namespace {

TEST(RegtestProgram, ServesWithItsCookieAndStopsCleanly)
{
    testing::StartOptions options;
    options.cookie = true;
    auto child = testing::start_child_node(options);
    ASSERT_TRUE(child) << child.error();
    const auto cookie = (*child)->cookie_file();
    ASSERT_TRUE(cookie && std::filesystem::exists(*cookie));

    wallet::RpcConfig own{(*child)->url(), cookie, 15, wallet::RpcMode::OwnNode};
    auto client = std::move(*wallet::RpcClient::create(own));
    const auto status = wallet::check_node_chain(client, chain::Network::Regtest, true);
    ASSERT_TRUE(status) << status.error().display();
    const TKey miner(9);
    const auto mined = client.call("generatetoaddress", wallet::rpc_params(2, miner.address));
    ASSERT_TRUE(mined) << mined.error().display();
    EXPECT_EQ(*wallet::get_tip_height(client), 2u);

    const int exit_status = (*child)->stop();
    EXPECT_TRUE(WIFEXITED(exit_status));
    EXPECT_EQ(WEXITSTATUS(exit_status), 0);
    EXPECT_FALSE(std::filesystem::exists(*cookie));
}

}  // namespace
}  // namespace regtest::test
