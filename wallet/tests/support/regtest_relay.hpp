#pragma once
// A scripted node (tools/test_node) in front of the regression-test node:
// every method the wallet uses is answered by the real node, until a test
// replaces a method's answer to play a node that lies or refuses. The
// wallet's settings point at the relay.

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tools/test_node/test_node.hpp"
#include "wallet/src/records/rpc_config.hpp"
#include "wallet/tests/support/regtest.hpp"

namespace wallet_tests {

inline constexpr std::array<std::string_view, 10> WALLET_NODE_METHODS = {
    "getblockchaininfo", "getblockhash",  "getblock",        "z_gettreestate", "getrawtransaction",
    "getrawmempool",     "getaddresstxids", "getaddressutxos", "getpeerinfo",    "sendrawtransaction"};

class RegtestRelay {
public:
    explicit RegtestRelay(RegtestNode& node) : m_node(node)
    {
        for (std::string_view method : WALLET_NODE_METHODS) forward(std::string(method));
    }

    // The wallet's settings for the relay: the own node, no cookie.
    wallet::RpcConfig config() const
    {
        wallet::RpcConfig config;
        config.url = m_relay.url();
        config.timeout_secs = 30;
        config.mode = wallet::RpcMode::OwnNode;
        return config;
    }

    // The method is answered by the real node again.
    void forward(const std::string& method)
    {
        m_relay.on(method, [this, method](const nlohmann::json& params) { return real(method, params); });
    }

    // The real node's answer, then `change` applied to its result (an error
    // is passed on unchanged).
    void rewrite(const std::string& method, std::function<void(const nlohmann::json& params, nlohmann::json& result)> change)
    {
        m_relay.on(method, [this, method, change = std::move(change)](const nlohmann::json& params) {
            testnode::MethodAnswer answer = real(method, params);
            if (!answer.error) change(params, answer.result);
            return answer;
        });
    }

    void refuse(const std::string& method, std::int64_t code, std::string message)
    {
        m_relay.on_error(method, code, std::move(message));
    }

    testnode::TestNode& relay() { return m_relay; }

private:
    testnode::MethodAnswer real(const std::string& method, const nlohmann::json& params)
    {
        auto outcome = m_node.answer(method, params);
        if (!outcome) return testnode::MethodAnswer::fail(outcome.error().code, outcome.error().message);
        return testnode::MethodAnswer::ok(std::move(*outcome));
    }

    RegtestNode& m_node;
    testnode::TestNode m_relay;
};

}  // namespace wallet_tests
