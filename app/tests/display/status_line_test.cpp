// The status line's rows, in the order they are tested.

#include "app/src/display/status_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using app::ScanReading;
using app::SyncHeights;
using app::SyncStatus;
using app::WorkerStatus;
using chain::Network;
using wallet::NodeHealth;
using wallet::RpcMode;

namespace {

// A status that passes the reachability rows, so that a case only has to change the one field it
// is about. The default of 8 peers is what shows up as "8 peers" in the expected details.
WorkerStatus reachable_at(std::uint32_t tip, std::optional<std::uint32_t> peers = 8)
{
    WorkerStatus s;
    s.reachable = true;
    s.node_tip = tip;
    s.node_peers = peers;
    return s;
}

// An empty scan_tip means that nothing has been scanned yet, which the line shows as block 0.
SyncHeights heights(std::optional<std::uint32_t> scan_tip, std::uint32_t transparent)
{
    SyncHeights h;
    h.scan_tip = scan_tip;
    h.transparent_height = transparent;
    return h;
}

// The rows below fill this by position, so the order of the members matters. The expected status
// holds the synced flag, then the headline, then the detail.
struct Case {
    const char* name;
    RpcMode mode;
    Network network;
    WorkerStatus status;
    SyncHeights heights;
    ScanReading scan;
    SyncStatus expected;
};

TEST(SyncStatusLine, Rows)
{
    // Sets a busy node and a problem as well, so the row passes only if the starting state is
    // tested before both.
    WorkerStatus starting_busy_problem = WorkerStatus::starting_state();
    starting_busy_problem.node_busy = true;
    starting_busy_problem.problem = "x";
    WorkerStatus busy = reachable_at(5);
    busy.node_busy = true;
    // The node is marked unreachable too, and the expected text is still the busy one: that test
    // has to come before the unreachable rows.
    busy.reachable = false;
    // A default status counts as unreachable. The same object serves three rows, in which only the
    // mode changes the wording.
    WorkerStatus offline;
    WorkerStatus wrong = reachable_at(5);
    wrong.wrong_chain = "main";
    // Reachable but without a tip: there is no block number to show yet, so the line still says it
    // is connecting.
    WorkerStatus no_tip;
    no_tip.reachable = true;
    WorkerStatus unsynced_node = reachable_at(1500);
    // The health report says the node is not synced and its network stands at 2000. With the tip
    // at 1500 this gives "block 1,500 of 2,000".
    unsynced_node.node_health = NodeHealth{1500, 8, false, 2000};
    WorkerStatus unsynced_node_same_height = unsynced_node;
    // A network height equal to the tip would read "1,500 of 1,500", so the "of" part is left out.
    // The next variant removes the height altogether and expects the same text.
    unsynced_node_same_height.node_health->network_height = 1500;
    WorkerStatus unsynced_node_no_height = unsynced_node;
    unsynced_node_no_height.node_health->network_height.reset();
    WorkerStatus fast = reachable_at(1000);
    // Tip and wallet heights are all 1000 in this row, so only this flag keeps the line from
    // saying "Synced".
    fast.advancing_fast = true;
    // The row gives wallet heights equal to the tip, because an unfinished scan would be reported
    // before the problem. The problem's text takes the place of the node name and the peer count.
    WorkerStatus problem = reachable_at(1000, 1);
    problem.problem = "I/O error: disk full";
    // The worker counted 3 peers and the health report 1. The expected "1 peer" shows that the
    // report wins, and also that the singular is used.
    WorkerStatus health_peers = reachable_at(1000, 3);
    health_peers.node_health = NodeHealth{1000, 1, true, std::nullopt};

    const std::string dot = " \u00b7 ";
    // In the scan rows the shown block is the lower of the scan's height and the transparent
    // height: 1000 and 990 give 990. A transparent height of 0 does not count, and a live reading
    // replaces the stored scan tip only up to the node's tip, so 900 replaces 800 but 1200 does
    // not. When the node is behind the wallet, its tip of 950 is shown against the wallet's 1,000.
    const std::vector<Case> cases = {
        {"starting wins", RpcMode::Public, Network::Testnet, starting_busy_problem, {}, {},
         {false, "Connecting\u2026", "Public node"}},
        {"busy wins over reachable", RpcMode::Public, Network::Testnet, busy, {}, {},
         {false, "Public node busy", "Too many requests; retrying shortly"}},
        {"own node offline", RpcMode::OwnNode, Network::Testnet, offline, {}, {},
         {false, "Node offline", "Is vorlaned running? Retrying"}},
        {"custom unreachable", RpcMode::Custom, Network::Testnet, offline, {}, {},
         {false, "Custom node unreachable", "Retrying"}},
        {"public unreachable", RpcMode::Public, Network::Testnet, offline, {}, {},
         {false, "Public node unreachable", "Retrying"}},
        {"wrong chain", RpcMode::OwnNode, Network::Testnet, wrong, {}, {}, {false, "Wrong network", "The node is on main"}},
        {"no tip yet", RpcMode::Custom, Network::Testnet, no_tip, {}, {}, {false, "Connecting\u2026", "Custom node"}},
        {"no peers on testnet", RpcMode::OwnNode, Network::Testnet, reachable_at(1234567, 0), heights(1234567, 1234567), {},
         {false, "Waiting for peers" + dot + "block 1,234,567", "Your node"}},
        {"no peers on regtest goes on", RpcMode::OwnNode, Network::Regtest, reachable_at(1234567, 0),
         heights(1234567, 1234567), {}, {true, "Synced" + dot + "block 1,234,567", "Your node" + dot + "0 peers"}},
        {"node behind the wallet", RpcMode::OwnNode, Network::Testnet, reachable_at(950), heights(900, 1000), {},
         {false, "Syncing" + dot + "block 950 of 1,000", "Your node" + dot + "8 peers"}},
        {"node catching up with its network", RpcMode::OwnNode, Network::Testnet, unsynced_node, heights(1500, 1500), {},
         {false, "Syncing" + dot + "block 1,500 of 2,000", "Your node" + dot + "8 peers"}},
        {"network height not above the tip", RpcMode::OwnNode, Network::Testnet, unsynced_node_same_height,
         heights(1500, 1500), {}, {false, "Syncing" + dot + "block 1,500", "Your node" + dot + "8 peers"}},
        {"network height absent", RpcMode::OwnNode, Network::Testnet, unsynced_node_no_height, heights(1500, 1500), {},
         {false, "Syncing" + dot + "block 1,500", "Your node" + dot + "8 peers"}},
        {"unsynced health ignored on regtest", RpcMode::OwnNode, Network::Regtest, unsynced_node, heights(1500, 1500), {},
         {true, "Synced" + dot + "block 1,500", "Your node" + dot + "8 peers"}},
        {"advancing fast", RpcMode::Public, Network::Testnet, fast, heights(1000, 1000), {},
         {false, "Syncing" + dot + "block 1,000", "Public node" + dot + "8 peers"}},
        {"active scan", RpcMode::OwnNode, Network::Testnet, reachable_at(1000), heights(800, 1000), {true, 900},
         {false, "Scanning your wallet" + dot + "block 900 of 1,000", "Your node" + dot + "8 peers"}},
        {"scan reading above the tip ignored", RpcMode::OwnNode, Network::Testnet, reachable_at(1000), heights(800, 1000),
         {true, 1200}, {false, "Scanning your wallet" + dot + "block 800 of 1,000", "Your node" + dot + "8 peers"}},
        {"nothing scanned yet", RpcMode::OwnNode, Network::Testnet, reachable_at(1000), heights(std::nullopt, 1000), {},
         {false, "Scanning your wallet" + dot + "block 0 of 1,000", "Your node" + dot + "8 peers"}},
        {"transparent height caps the scan", RpcMode::OwnNode, Network::Testnet, reachable_at(1000), heights(1000, 990), {},
         {false, "Scanning your wallet" + dot + "block 990 of 1,000", "Your node" + dot + "8 peers"}},
        {"sync problem", RpcMode::OwnNode, Network::Testnet, problem, heights(1000, 1000), {},
         {false, "Sync problem", "I/O error: disk full"}},
        {"synced, one peer", RpcMode::OwnNode, Network::Testnet, reachable_at(1000, 1), heights(1000, 1000), {},
         {true, "Synced" + dot + "block 1,000", "Your node" + dot + "1 peer"}},
        {"health peers win", RpcMode::OwnNode, Network::Testnet, health_peers, heights(1000, 1000), {},
         {true, "Synced" + dot + "block 1,000", "Your node" + dot + "1 peer"}},
        {"no peer count", RpcMode::Custom, Network::Testnet, reachable_at(1000, std::nullopt), heights(1000, 1000), {},
         {true, "Synced" + dot + "block 1,000", "Custom node"}},
        {"transparent height 0 does not cap", RpcMode::OwnNode, Network::Testnet, reachable_at(1000), heights(1000, 0), {},
         {true, "Synced" + dot + "block 1,000", "Your node" + dot + "8 peers"}},
    };
    // The case name goes into the failure message, since the texts of several rows are identical.
    for (const auto& c : cases)
        EXPECT_EQ(app::sync_status_line(c.mode, c.network, c.status, c.heights, c.scan), c.expected) << c.name;
}

TEST(FormatThousands, Groups)
{
    EXPECT_EQ(app::format_thousands(0), "0");
    EXPECT_EQ(app::format_thousands(999), "999");
    EXPECT_EQ(app::format_thousands(1000), "1,000");
    EXPECT_EQ(app::format_thousands(1234567), "1,234,567");
    // The largest 64-bit value, with 20 digits and six separators, checks that nothing is cut off
    // at the upper end.
    EXPECT_EQ(app::format_thousands(18446744073709551615ULL), "18,446,744,073,709,551,615");
    // The suffix brings its own leading space, so it can be appended straight after a block
    // number.
    EXPECT_EQ(app::of_suffix(2500), " of 2,500");
}

}  // namespace
