#pragma once
// A scriptable test node in front of a regression-test node: every node
// method that the wallet calls is answered by the regtest node, so that a
// test can replace single answers of a real chain with lies of its own
// (testnode::TestNode::on for that method, calling honest() for the truth).

#include <string>

#include <nlohmann/json.hpp>

#include "tools/regtest_node/testing/regtest_testing.hpp"
#include "tools/test_node/test_node.hpp"

namespace wallet_tests {

// The regtest node's own answer to one call, as the test node gives it.
inline testnode::MethodAnswer honest(regtest::testing::TestNode& node, const std::string& method,
                                     const nlohmann::json& params)
{
    auto answer = node.call(method, params);
    if (!answer) return testnode::MethodAnswer::fail(answer.error().code, answer.error().message);
    return testnode::MethodAnswer::ok(std::move(*answer));
}

// Answers every node method of the wallet on `front` from `node`; both must
// outlive the use of `front`.
inline void relay_to(testnode::TestNode& front, regtest::testing::TestNode& node)
{
    for (const char* method : {"getblockchaininfo", "getblockhash", "getblock", "z_gettreestate", "getrawtransaction",
                               "getrawmempool", "getaddresstxids", "getaddressutxos", "getpeerinfo",
                               "sendrawtransaction"}) {
        front.on(method, [&node, name = std::string(method)](const nlohmann::json& params) {
            return honest(node, name, params);
        });
    }
}

}  // namespace wallet_tests
