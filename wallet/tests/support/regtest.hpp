#pragma once
// A regression-test node running inside the test process, with its cookie
// file in a scratch folder, the wallet's node settings for it, and the
// control calls the tests drive it with (mining, shielded payments,
// invalidation, reorganisations).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "chain_protocol/src/value/txid.hpp"
#include "protocol/src/sapling/commitment_tree.hpp"
#include "tools/regtest_node/testing/regtest_testing.hpp"
#include "wallet/src/records/rpc_config.hpp"
#include "wallet/src/sapling/scan_state.hpp"

namespace wallet_tests {

class RegtestNode {
public:
    RegtestNode() { start(); }
    ~RegtestNode() { stop(); }
    RegtestNode(const RegtestNode&) = delete;
    RegtestNode& operator=(const RegtestNode&) = delete;

    bool started() const { return m_node != nullptr; }
    const std::string& failure() const { return m_failure; }

    // A new node with a chain of block 0 only.
    void restart()
    {
        stop();
        start();
    }

    // The wallet's settings for this node: the own node, with its cookie.
    wallet::RpcConfig config() const
    {
        wallet::RpcConfig config;
        config.url = m_node ? m_node->url() : std::string("http://127.0.0.1:1");
        if (m_node) config.cookie_path = m_node->cookie_file();
        config.timeout_secs = 30;
        config.mode = wallet::RpcMode::OwnNode;
        return config;
    }

    // A method's answer exactly as the node gives it: its result or its
    // error code and message.
    regtest::Outcome<nlohmann::json> answer(const std::string& method, const nlohmann::json& params)
    {
        if (!m_node) return regtest::rpc_fail(regtest::RPC_MISC_ERROR, "no node");
        return m_node->call(method, params);
    }

    std::expected<nlohmann::json, std::string> call(const std::string& method, nlohmann::json params)
    {
        if (!m_node) return std::unexpected("no node");
        auto result = m_node->call(method, params);
        if (!result) return std::unexpected(method + ": " + result.error().message);
        return std::move(*result);
    }

    // Mines `count` blocks paying their coinbase to the transparent address.
    std::expected<void, std::string> generate(std::uint32_t count, const std::string& address)
    {
        auto r = call("generatetoaddress", nlohmann::json::array({count, address}));
        if (!r) return std::unexpected(r.error());
        return {};
    }

    // Mines a block whose shielded coinbase pays the Sapling address; its txid.
    std::expected<std::string, std::string> pay_sapling(const std::string& address, std::uint64_t value,
                                                        const std::string& memo)
    {
        auto r = call("regtest_paysapling", nlohmann::json::array({address, value, memo}));
        if (!r) return std::unexpected(r.error());
        return r->at("txid").get<std::string>();
    }

    // Mines `count` blocks of `outputs` foreign Sapling outputs each.
    std::expected<void, std::string> mine_foreign(std::uint32_t count, std::uint32_t outputs)
    {
        auto r = call("regtest_mineforeign", nlohmann::json::array({count, outputs}));
        if (!r) return std::unexpected(r.error());
        return {};
    }

    // Replaces the newest `depth` blocks by `count` new ones.
    std::expected<void, std::string> reorg(std::uint32_t depth, std::uint32_t count, const std::string& address)
    {
        auto r = call("regtest_reorg", nlohmann::json::array({depth, count, address, true}));
        if (!r) return std::unexpected(r.error());
        return {};
    }

    std::expected<void, std::string> invalidate(const std::string& block_hash)
    {
        auto r = call("invalidateblock", nlohmann::json::array({block_hash}));
        if (!r) return std::unexpected(r.error());
        return {};
    }

    std::expected<std::string, std::string> send_raw(std::span<const std::uint8_t> bytes)
    {
        auto r = call("sendrawtransaction", nlohmann::json::array({chain::to_hex(bytes)}));
        if (!r) return std::unexpected(r.error());
        return r->get<std::string>();
    }

    // The HTTP request after the next `passing` ones gets an answer that is
    // not JSON.
    void spoil_request_after(std::uint32_t passing)
    {
        if (!m_node) return;
        if (passing > 0) m_node->node().faults().add({.kind = regtest::FaultKind::Delay}, passing);
        m_node->node().faults().add({.kind = regtest::FaultKind::BadJson}, 1);
    }

    std::string block_hash(std::uint32_t height)
    {
        auto r = call("getblockhash", nlohmann::json::array({height}));
        return r ? r->get<std::string>() : std::string();
    }

    // The root of the node's Sapling tree after the block at the height.
    protocol::sapling::MerkleNode sapling_root(std::uint32_t height)
    {
        auto r = call("z_gettreestate", nlohmann::json::array({std::to_string(height)}));
        if (!r) return {};
        auto tree = wallet::tree_from_hex(r->at("sapling").at("commitments").at("finalState").get<std::string>());
        return tree ? tree->root() : protocol::sapling::MerkleNode{};
    }

private:
    void start()
    {
        regtest::testing::StartOptions options;
        options.cookie = true;
        auto node = regtest::testing::start_node(options);
        if (!node) {
            m_failure = node.error();
            return;
        }
        m_node = std::move(*node);
    }

    void stop() { m_node.reset(); }

    std::unique_ptr<regtest::testing::TestNode> m_node;
    std::string m_failure;
};

}  // namespace wallet_tests
