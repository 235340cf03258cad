#pragma once
// What the node's tests share: a started node, transparent keys of this
// chain with their addresses and scripts, and the wallet's own client for
// the node.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "protocol/src/ecdsa/secp256k1.hpp"
#include "protocol/src/hash/sha2.hpp"
#include "protocol/src/script/script.hpp"
#include "tools/regtest_node/src/addresses.hpp"
#include "tools/regtest_node/testing/regtest_testing.hpp"
#include "wallet/src/records/rpc_config.hpp"
#include "wallet/src/rpc/client.hpp"

namespace regtest::test {

// A transparent key of this chain, from one tag byte.
struct TKey {
    std::array<std::uint8_t, 32> secret{};
    std::vector<std::uint8_t> script;
    std::string address;

    explicit TKey(std::uint8_t tag)
    {
        secret.fill(tag);
        const auto pub = protocol::secp256k1::compressed_pubkey(protocol::secp256k1::Context(), secret);
        script = protocol::script::p2pkh_script(protocol::hash::hash160(*pub));
        address = *script_address_text(script);
    }
};

inline std::unique_ptr<testing::TestNode> started(const testing::StartOptions& options = {})
{
    auto node = testing::start_node(options);
    EXPECT_TRUE(node) << node.error();
    return node ? std::move(*node) : nullptr;
}

// The wallet's client for a node without authentication.
inline wallet::RpcClient client_for(const std::string& url)
{
    wallet::RpcConfig config{url, std::nullopt, 30, wallet::RpcMode::Custom};
    return std::move(*wallet::RpcClient::create(config));
}

// A method through the node's own dispatcher; the result, or a failure.
inline nlohmann::json ok(const Outcome<nlohmann::json>& answer)
{
    EXPECT_TRUE(answer) << answer.error().code << " " << answer.error().message;
    return answer ? *answer : nlohmann::json();
}

}  // namespace regtest::test
