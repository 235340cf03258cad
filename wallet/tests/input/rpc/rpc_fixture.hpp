#pragma once
// Shared pieces of the node-client tests: a test node, configurations that
// point at it, and a client whose waits are recorded instead of slept.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tools/test_node/test_node.hpp"
#include "wallet/src/rpc/client.hpp"

namespace wallet::rpctest {

inline RpcConfig config_for(const testnode::TestNode& node, RpcMode mode, std::uint64_t timeout_secs = 5)
{
    RpcConfig config;
    config.url = node.url();
    config.timeout_secs = timeout_secs;
    config.mode = mode;
    return config;
}

struct RecordedWaits {
    std::vector<std::uint64_t> seconds;

    RpcClientOptions options()
    {
        RpcClientOptions o;
        o.sleeper = [this](std::chrono::seconds s) { seconds.push_back(static_cast<std::uint64_t>(s.count())); };
        return o;
    }
};

inline RpcClient make_client(RpcConfig config, RecordedWaits& waits)
{
    auto client = RpcClient::create(std::move(config), waits.options());
    EXPECT_TRUE(client.has_value());
    return std::move(*client);
}

// A folder of its own under the system's temporary folder, removed afterwards.
class TempDir {
public:
    TempDir()
    {
        std::random_device rd;
        m_path = std::filesystem::temp_directory_path() / ("vorlane-rpc-test-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(m_path);
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path write(const std::string& name, const std::string& content) const
    {
        const auto p = m_path / name;
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }

private:
    std::filesystem::path m_path;
};

// A checked value of a test's own JSON text.
inline json::Value value_of(std::string text)
{
    auto value = json::Value::parse(std::move(text));
    EXPECT_TRUE(value.has_value());
    return value.value_or(json::Value());
}

// A value read back by the test's JSON library, for comparisons; a
// discarded value for an error.
inline nlohmann::json as_json(const json::Value& value)
{
    return nlohmann::json::parse(value.raw());
}
inline nlohmann::json as_json(const std::expected<json::Value, WalletError>& value)
{
    return value ? as_json(*value) : nlohmann::json(nlohmann::json::value_t::discarded);
}

// A loopback URL on which nothing listens.
inline std::string refused_url()
{
    std::uint16_t port;
    {
        testnode::TestNode gone;
        port = gone.port();
    }
    return "http://127.0.0.1:" + std::to_string(port);
}

}  // namespace wallet::rpctest
