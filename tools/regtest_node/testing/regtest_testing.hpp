#pragma once
// Starting a regtest node for a test, on a free loopback port.
//
//   regtest::testing::StartOptions options;
//   options.cookie = true;
//   auto node = regtest::testing::start_node(options);
//   ASSERT_TRUE(node) << node.error();
//   (*node)->url();          // "http://127.0.0.1:<port>"
//   (*node)->cookie_file();  // the cookie it wrote, when asked for one
//   (*node)->call("generatetoaddress", {1, address});  // a method, no HTTP
//
// TestNode runs the node in the test's own process (the usual choice: fast,
// and the test can reach the node's state). ChildNode runs the
// vorlane-regtest-node program as a child process and stops it with SIGTERM
// when destroyed; it answers the same over HTTP.
//
// Both use the published sapling-output.params of the test data and, unless
// told otherwise, the generated test Spend parameters (test_spend_params_file),
// which the build makes once from a fixed seed. Tests that build Sapling
// spends prove them with the same file, read by read_test_proving_parameters.
// Each node keeps its cookie and data in a fresh folder under the system's
// temporary folder (or in the data folder given), removed with the node
// unless the folder was given.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "protocol/src/sapling_builder/builder.hpp"
#include "tools/regtest_node/src/node.hpp"
#include "tools/regtest_node/src/rpc_error.hpp"

namespace regtest::testing {

struct StartOptions {
    bool cookie = false;                               // write and require a cookie
    std::optional<std::filesystem::path> data_dir;     // save the chain there (kept)
    bool spend_key = true;                             // verify spends under the test Spend key
    std::optional<std::chrono::seconds> mine_every;
};

// The generated test Spend parameter file (in the build folder).
std::filesystem::path test_spend_params_file();
// The published sapling-output.params of the test data.
std::filesystem::path output_params_file();
// Both parameter files read as proving parameters, once per process.
const protocol::sapling_builder::ProvingParameters& test_proving_parameters();

class TestNode {
public:
    ~TestNode();
    std::string url() const { return m_node->url(); }
    std::uint16_t port() const { return m_node->port(); }
    std::optional<std::filesystem::path> cookie_file() const { return m_node->cookie_file(); }
    Node& node() { return *m_node; }
    // A JSON-RPC method called directly (no HTTP, no faults).
    Outcome<nlohmann::json> call(const std::string& method, const nlohmann::json& params = nlohmann::json::array());

private:
    friend std::expected<std::unique_ptr<TestNode>, std::string> start_node(const StartOptions&);
    std::unique_ptr<Node> m_node;
    std::optional<std::filesystem::path> m_scratch;
};

[[nodiscard]] std::expected<std::unique_ptr<TestNode>, std::string> start_node(const StartOptions& options = {});

class ChildNode {
public:
    ~ChildNode();  // SIGTERM, then waits
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    std::uint16_t port() const { return m_port; }
    std::optional<std::filesystem::path> cookie_file() const { return m_cookie; }
    int pid() const { return m_pid; }
    // Stops the program (SIGTERM) and returns its exit status.
    int stop();

private:
    friend std::expected<std::unique_ptr<ChildNode>, std::string> start_child_node(const StartOptions&);
    int m_pid = -1;
    std::uint16_t m_port = 0;
    std::optional<std::filesystem::path> m_cookie;
    std::optional<std::filesystem::path> m_scratch;
};

[[nodiscard]] std::expected<std::unique_ptr<ChildNode>, std::string> start_child_node(const StartOptions& options = {});

}  // namespace regtest::testing
