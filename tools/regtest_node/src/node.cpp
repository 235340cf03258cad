/*
 * Brings a node up in the order its parts depend on each other: verifying keys, saved state, RPC
 * methods, cookie, HTTP server and last the miner thread. stop() takes the running parts down
 * again, and the destructor calls it, so a start that fails halfway cleans up as well.
 */
#include "tools/regtest_node/src/node.hpp"

#include "chain_protocol/src/value/txid.hpp"
#include "platform/src/files.hpp"
#include "platform/src/random.hpp"
#include "tools/regtest_node/src/block_builder.hpp"
#include "tools/regtest_node/src/parameters.hpp"
#include "tools/regtest_node/src/test_spend_params.hpp"

namespace regtest {

std::expected<std::unique_ptr<Node>, std::string> Node::start(NodeOptions options)
{
    auto output_key = output_verifying_key(options.output_params);
    if (!output_key) return std::unexpected(output_key.error());
    std::optional<protocol::groth16::VerifyingKey> spend_key;
    if (options.spend_params) {
        auto key = read_spend_verifying_key(*options.spend_params);
        if (!key) return std::unexpected(key.error());
        spend_key = std::move(*key);
    }

    std::unique_ptr<Node> node(new Node(std::move(options)));
    // The options parameter has been moved from, so they are read from the node from here on.
    const NodeOptions& o = node->m_options;
    node->m_state =
        std::make_unique<NodeState>(o.output_params, SaplingVerifier(*output_key, spend_key), o.data_dir);
    // The saved chain is in place before the server starts, so no request sees the bare genesis
    // chain.
    if (auto loaded = node->m_state->load(); !loaded) return std::unexpected(loaded.error().message);
    node->m_methods = std::make_unique<RpcMethods>(*node->m_state, node->m_faults);

    std::optional<std::string> authorization;
    if (o.cookie_file) {
        std::array<std::uint8_t, 32> secret{};
        platform::random_bytes(secret);
        const std::string cookie = std::string(COOKIE_USER) + ":" + chain::to_hex(secret);
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(cookie.data()), cookie.size());
        // The cookie is written before the port opens, so a client that can connect finds it
        // there.
        if (auto made = platform::create_parent_dirs(*o.cookie_file); !made)
            return std::unexpected("cookie file: " + made.error().message);
        if (auto written = platform::write_file_atomic(*o.cookie_file, bytes); !written)
            return std::unexpected("cookie file: " + written.error().message);
        authorization = "Basic " + base64(cookie);
    }
    node->m_server = std::make_unique<HttpServer>(*node->m_methods, node->m_faults, authorization, o.limits);
    auto port = node->m_server->start(o.port);
    if (!port) return std::unexpected(port.error());
    node->m_port = *port;
    // The Node stays at one address when its unique_ptr moves, and stop() joins this thread before
    // the Node goes away.
    if (o.mine_every) node->m_miner = std::thread([raw = node.get(), every = *o.mine_every] { raw->run_miner(every); });
    return node;
}

Node::~Node() { stop(); }

void Node::run_miner(std::chrono::milliseconds interval)
{
    std::unique_lock lock(m_stop_mutex);
    // wait_for gives false when the interval has passed, which mines a block, and true once
    // stopping is set.
    while (!m_stop_signal.wait_for(lock, interval, [this] { return m_stopping; })) {
        // Released while mining, so that stop() can set the flag meanwhile.
        lock.unlock();
        (void)m_state->generate(1, unowned_script());
        lock.lock();
    }
}

void Node::stop()
{
    {
        // Setting the flag under the mutex keeps the signal from falling between the miner's check
        // and its wait.
        const std::lock_guard lock(m_stop_mutex);
        m_stopping = true;
    }
    m_stop_signal.notify_all();
    if (m_miner.joinable()) m_miner.join();
    if (m_server) m_server->stop();
    if (m_options.cookie_file) {
        std::error_code ignored;
        std::filesystem::remove(*m_options.cookie_file, ignored);
    }
}

}  // namespace regtest
