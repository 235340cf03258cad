#pragma once
// A running regtest node: its state, its HTTP server on 127.0.0.1, its
// cookie file, and the optional miner that adds a block every interval.
// The vorlane-regtest-node program is this class with a command line; tests
// may run one in their own process (tools/regtest_node/testing).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "tools/regtest_node/src/faults.hpp"
#include "tools/regtest_node/src/http_server.hpp"
#include "tools/regtest_node/src/node_state.hpp"
#include "tools/regtest_node/src/rpc_methods.hpp"

namespace regtest {

// The user name of the cookie's "user:password" text.
inline constexpr std::string_view COOKIE_USER = "__cookie__";

struct NodeOptions {
    std::uint16_t port = 0;  // 0: a free port
    // With a cookie file, a fresh cookie is written there and required;
    // without, no authentication is needed.
    std::optional<std::filesystem::path> cookie_file;
    std::optional<std::filesystem::path> data_dir;
    std::optional<std::chrono::milliseconds> mine_every;
    // The published sapling-output.params.
    std::filesystem::path output_params;
    // A Spend parameter file whose verifying key checks Spend proofs (tests
    // give a generated one); none: Sapling spends are refused.
    std::optional<std::filesystem::path> spend_params;
    HttpLimits limits;
};

class Node {
public:
    [[nodiscard]] static std::expected<std::unique_ptr<Node>, std::string> start(NodeOptions options);
    ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    std::uint16_t port() const noexcept { return m_port; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    const std::optional<std::filesystem::path>& cookie_file() const noexcept { return m_options.cookie_file; }

    NodeState& state() noexcept { return *m_state; }
    FaultPlan& faults() noexcept { return m_faults; }
    RpcMethods& methods() noexcept { return *m_methods; }

    // Stops the miner and the server and removes the cookie file.
    void stop();

private:
    explicit Node(NodeOptions options) : m_options(std::move(options)) {}
    void run_miner(std::chrono::milliseconds interval);

    NodeOptions m_options;
    std::unique_ptr<NodeState> m_state;
    FaultPlan m_faults;
    std::unique_ptr<RpcMethods> m_methods;
    std::unique_ptr<HttpServer> m_server;
    std::uint16_t m_port = 0;

    std::mutex m_stop_mutex;
    std::condition_variable m_stop_signal;
    bool m_stopping = false;
    std::thread m_miner;
};

}  // namespace regtest
