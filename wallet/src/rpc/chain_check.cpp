/*
 * Asks a node what chain, branch, tip and peers it has, and turns the answers into a verdict on
 * whether the wallet may send. check_node_chain gathers one NodeStatus stamped with the time;
 * node_status_text later weighs such a status against the wallet's own scan heights without
 * contacting the node. test_node runs the same check through a client of its own and flattens
 * success or failure into a report. The chain and branch are settled before any peer or health
 * request goes out, so a node on the wrong chain fails early.
 */
#include "wallet/src/rpc/chain_check.hpp"

#include "chain_protocol/src/value/consensus.hpp"
#include "platform/src/process.hpp"
#include "wallet/src/rpc/methods.hpp"

namespace wallet {

namespace {

// A hexadecimal 32-bit number: optional "+", digits of either case.
std::optional<std::uint32_t> parse_branch_id(std::string_view text)
{
    // Just one sign is dropped; a lone "+" is then refused as empty, and "0x" fails at the "x".
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return std::nullopt;
        value = value * 16 + static_cast<std::uint64_t>(d);
        // Tested after each digit, so the 64-bit value cannot overflow on long input: at most
        // 0xFFFFFFFF * 16 + 15 is formed. Leading zeros are accepted in any number.
        if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// Whether the node looks usable by its peers and health.
bool peers_and_health_ready(const std::optional<NodeHealth>& health, std::optional<std::uint32_t> peers)
{
    if (health) {
        if (health->synced == false) return false;
        const auto chosen = health->peers ? health->peers : peers;
        // An absent count is not equal to 0, so an unknown number of peers passes; only a reported
        // 0 fails.
        return chosen != 0u;
    }
    return peers != 0u;
}

}  // namespace

std::optional<std::uint32_t> count_connected_peers(RpcClient& client)
{
    auto result = client.call("getpeerinfo", rpc_params());
    if (!result || !result->is_array()) return std::nullopt;
    std::uint32_t count = 0;
    result->for_each_element([&](const json::Value& peer) {
        // A peer without a textual state is counted. Of three peers with "connected", "connecting"
        // and no state, the result is 2.
        if (auto state = peer.find("connection_state"))
            if (auto text = state->string(); text && *text != "connected") return true;
        ++count;
        return true;
    });
    return count;
}

std::expected<NodeStatus, WalletError> check_node_chain(RpcClient& client, chain::Network network, bool full_check)
{
    auto info = client.call("getblockchaininfo", rpc_params());
    if (!info) return std::unexpected(info.error());
    const json::Value& answer = *info;

    NodeStatus status;
    if (auto chain = answer.find("chain"))
        if (auto text = chain->string()) status.chain = std::move(*text);
    // Every network but Mainnet must report "test", so this name alone cannot tell Regtest from
    // Testnet.
    const std::string_view expected = network == chain::Network::Mainnet ? "main" : "test";
    // The node's own texts in the error are cut like its error messages.
    if (status.chain != expected)
        return std::unexpected(WalletError::node_network_mismatch(shorten_text(status.chain), network));

    // Block 0 separates the two chains that share the name "test". Without full_check a Regtest
    // wallet on a Testnet node, or the reverse, gets past this point.
    if (full_check) {
        auto genesis = get_block_hash(client, 0);
        if (!genesis) return std::unexpected(genesis.error());
        const bool regtest_genesis = genesis->size() == 64 && *genesis == REGTEST_GENESIS_HASH;
        if (network == chain::Network::Regtest && !regtest_genesis)
            return std::unexpected(
                WalletError::node_network_mismatch("test (genesis " + shorten_text(*genesis) + ")", network));
        if (network != chain::Network::Regtest && regtest_genesis)
            return std::unexpected(WalletError::node_network_mismatch("Regtest", network));
    }

    // Stays empty when the node reports no next-block branch as text, and the branch check is then
    // skipped.
    std::optional<std::string> branch;
    if (auto consensus = answer.find("consensus"))
        if (auto next = consensus->find("nextblock")) branch = next->string();
    if (branch) {
        const std::string& text = *branch;
        // Compared as numbers, so letter case and leading zeros don't matter. Text that does not
        // parse gives an empty value, which differs from the expected id and is refused too.
        if (parse_branch_id(text) != chain::branch_id(chain::ConsensusBranch::Nu6))
            return std::unexpected(
                WalletError::internal("node reports next-block branch id " + text + ", expected 01524d5a"));
    }

    auto blocks = tip_height_of(answer);
    if (!blocks) return std::unexpected(blocks.error());
    status.blocks = *blocks;

    switch (client.config().mode) {
    case RpcMode::OwnNode:
        status.peers = count_connected_peers(client);
        break;
    case RpcMode::Custom: {
        // Health is optional for a custom node: when the request fails, even as busy, or yields
        // nothing, the peers are counted by getpeerinfo instead.
        auto health = client.health();
        if (health && *health) {
            status.health = **health;
            status.peers = status.health->peers;
        } else {
            status.peers = count_connected_peers(client);
        }
        break;
    }
    case RpcMode::Public: {
        auto health = client.health();
        // Only a busy answer ends the check here. After another health failure the status is still
        // returned, with health and peers unknown.
        if (!health && health.error().kind() == WalletErrorKind::NodeBusy) return std::unexpected(health.error());
        if (health && *health) {
            status.health = **health;
            status.peers = status.health->peers;
        }
        break;
    }
    }

    if (auto hash = answer.find("bestblockhash")) status.best_block_hash = hash->string();
    if (auto progress = answer.find("verificationprogress")) status.verification_progress = progress->number();
    // Taken after the last answer; node_status_text measures the status's age from this moment.
    status.checked_at = platform::unix_seconds_now();
    return status;
}

std::expected<void, WalletError> node_status_text(chain::Network network, RpcMode mode, const ScanHeights& scan,
                                                  const std::optional<NodeStatus>& status, std::uint64_t now)
{
    // The tests below run in order and the first that fails supplies the sentence, so the later
    // ones can rely on a present, recent status.
    auto refuse = [](std::string sentence) { return std::unexpected(WalletError::not_synced(std::move(sentence))); };
    if (!status) return refuse("the wallet has not reached the node yet");
    // If the clock was set back, the age is 0; a plain unsigned subtraction would wrap to a huge
    // age. An age of exactly 600 seconds still passes, 601 does not.
    const std::uint64_t age = now > status->checked_at ? now - status->checked_at : 0;
    if (age > NODE_STATUS_MAX_AGE_SECS) return refuse("no recent answer from the node");
    const std::string tip = std::to_string(status->blocks);
    if (!scan.has_scan_tip) return refuse("the wallet has not scanned any blocks yet (node at " + tip + ")");
    // Equality is required, so a wallet ahead of the node's reported tip is refused as well as one
    // behind it.
    if (scan.scanned_height != status->blocks)
        return refuse("the wallet has scanned to block " + std::to_string(scan.scanned_height) + " of " + tip);
    if (scan.transparent_height != status->blocks)
        return refuse("the transparent balance is from block " + std::to_string(scan.transparent_height) +
                      ", the node is at " + tip);
    if (scan.addresses_awaiting_query) return refuse("the wallet has not yet asked the node about its new addresses");
    // Regtest needs no peers or health, only matching heights.
    if (network == chain::Network::Regtest) return {};
    if (mode == RpcMode::OwnNode) {
        if (status->peers == 0u) return refuse("your node has no peers, so its tip may be old");
        return {};
    }
    const std::string name = mode == RpcMode::Public ? "the public node" : "the node";
    if (status->health) {
        if (status->health->synced == false) return refuse(name + " is still catching up with the network");
        // The count from the health answer wins; the status's own count is used only when health
        // has none.
        const auto peers = status->health->peers ? status->health->peers : status->peers;
        if (peers == 0u) return refuse(name + " has no peers, so its tip may be old");
        return {};
    }
    if (status->peers == 0u) return refuse(name + " has no peers, so its tip may be old");
    return {};
}

NodeTestReport test_node(const RpcConfig& config, chain::Network network, RpcClientOptions options)
{
    NodeTestReport report;
    report.mode = config.mode;
    auto client = RpcClient::create(config, std::move(options));
    if (!client) {
        report.error = client.error().display();
        return report;
    }
    // The full check is asked for, so a Regtest and Testnet mix-up shows in the report.
    auto status = check_node_chain(*client, network, true);
    if (status) {
        report.verification_progress = status->verification_progress;
        report.chain = status->chain;
        report.best_block_hash = status->best_block_hash;
        report.blocks = status->blocks;
        report.peers = status->peers;
        report.health = status->health;
        report.reached = true;
        report.chain_ok = true;
        // Regtest is ready without peers. An own node needs a known count above 0, while the other
        // modes also pass with an unknown count.
        if (network == chain::Network::Regtest)
            report.ready = true;
        else if (config.mode == RpcMode::OwnNode)
            report.ready = status->peers.has_value() && *status->peers > 0;
        else
            report.ready = peers_and_health_ready(status->health, status->peers);
        return report;
    }
    const WalletError& e = status.error();
    // A wrong chain is reported through the chain label with chain_ok left false; the error text
    // stays empty.
    if (e.kind() == WalletErrorKind::NodeNetworkMismatch) {
        report.chain = e.text();
        report.reached = true;
        return report;
    }
    report.error = e.display();
    // Other failures, such as an RPC error or a wrong branch id, mean that the node did answer. A
    // busy node counts as not reached but sets its own flag.
    report.reached = e.kind() != WalletErrorKind::NodeUnreachable && e.kind() != WalletErrorKind::NodeBusy &&
                     e.kind() != WalletErrorKind::CookieUnreadable;
    report.busy = e.kind() == WalletErrorKind::NodeBusy;
    return report;
}

}  // namespace wallet
