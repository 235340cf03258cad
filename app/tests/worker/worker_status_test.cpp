// How a pass changes the worker status: refusals sorted by variant, the
// node facts, and the advancing-fast flag with its tip reference.

#include "app/src/worker/worker_status.hpp"

#include <gtest/gtest.h>

#include <vector>

using app::WorkerStatus;
using wallet::WalletError;
using namespace std::chrono_literals;

namespace {

// Checks how one pass's outcome is folded into a WorkerStatus, with no worker, node or wallet
// running. The tests build a status, pass it through note_sync_error, note_synced or
// take_node_facts, and read the fields back. Three of them start from the status made here, whose
// non-default values show whether a call kept a field or reset it. Times are passed in as
// arguments, so the one-minute rule is tested without sleeping.
WorkerStatus synced_status()
{
    WorkerStatus s;
    s.reachable = true;
    s.node_tip = 100;
    s.advancing_fast = true;
    return s;
}

TEST(WorkerStatusChange, RefusalsByVariant)
{
    // One refusal and the status expected after it; an empty wrong_chain or problem means that
    // field must be unset.
    struct Case {
        WalletError error;
        bool reachable, busy;
        std::optional<std::string> wrong_chain, problem;
    };
    const std::vector<Case> cases = {
        {WalletError::node_unreachable("refused"), false, false, {}, {}},
        {WalletError::invalid_node_url("http://x"), false, false, {}, {}},
        {WalletError::non_loopback_rpc("http://10.1.1.1"), false, false, {}, {}},
        {WalletError::node_busy("429"), true, true, {}, {}},
        {WalletError::node_network_mismatch("main", chain::Network::Testnet), true, false, "main", {}},
        // A node behind the wallet answered: not offline.
        {WalletError::not_synced("the node is at block 5, more than 20 blocks behind this wallet (block 40)"), true,
         false, {}, "not ready to send: the node is at block 5, more than 20 blocks behind this wallet (block 40)"},
        {WalletError::io("disk full"), true, false, {}, "I/O error: disk full"},
        {WalletError::cookie_unreadable("gone"), true, false, {}, "cannot read RPC cookie: gone"},
    };
    for (const auto& c : cases) {
        // A fresh status for each row, so that nothing a former refusal set can satisfy the next
        // row.
        WorkerStatus s = synced_status();
        app::note_sync_error(s, c.error);
        EXPECT_EQ(s.reachable, c.reachable) << c.error.name();
        EXPECT_EQ(s.node_busy, c.busy) << c.error.name();
        EXPECT_EQ(s.wrong_chain, c.wrong_chain) << c.error.name();
        EXPECT_EQ(s.problem, c.problem) << c.error.name();
        EXPECT_TRUE(s.advancing_fast) << c.error.name();  // a refusal leaves the flag
        EXPECT_EQ(s.node_tip, 100u) << c.error.name();
    }
}

TEST(WorkerStatusChange, BusyThenUnreachable)
{
    WorkerStatus s = synced_status();
    app::note_sync_error(s, WalletError::node_busy("429"));
    EXPECT_TRUE(s.node_busy);
    EXPECT_TRUE(s.reachable);
    // The second refusal has to clear node_busy as well as reachable: the flags describe the
    // latest pass, not a history.
    app::note_sync_error(s, WalletError::node_unreachable("refused"));
    EXPECT_FALSE(s.node_busy);
    EXPECT_FALSE(s.reachable);
}

TEST(WorkerStatusChange, AdvancingFast)
{
    const auto t0 = std::chrono::steady_clock::now();
    // Carried through all the calls below: note_synced compares the new tip and time with what the
    // last successful pass left here.
    std::optional<app::TipReference> reference;
    WorkerStatus s;
    s.problem = "old";
    s.wrong_chain = "main";
    app::note_synced(s, 100, reference, t0);
    EXPECT_FALSE(s.advancing_fast);  // no reference yet
    EXPECT_TRUE(s.reachable);
    EXPECT_FALSE(s.problem);
    EXPECT_FALSE(s.wrong_chain);
    // A failed pass in between changes neither the flag nor the reference.
    app::note_sync_error(s, WalletError::node_unreachable("x"));
    // 3 blocks in 59 s, measured from 100 at t0 across the failed pass.
    app::note_synced(s, 103, reference, t0 + 59s);
    EXPECT_TRUE(s.advancing_fast);
    // No new block since the last success, so the flag drops again.
    app::note_synced(s, 103, reference, t0 + 60s);
    EXPECT_FALSE(s.advancing_fast);
    app::note_synced(s, 106, reference, t0 + 120s);  // 60 s after the last: too slow
    EXPECT_FALSE(s.advancing_fast);
    app::note_synced(s, 108, reference, t0 + 121s);  // only 2 more
    EXPECT_FALSE(s.advancing_fast);
}

TEST(WorkerStatusChange, NodeFacts)
{
    WorkerStatus s = synced_status();
    app::take_node_facts(s, std::nullopt);
    EXPECT_EQ(s.node_tip, 100u);
    wallet::NodeStatus node;
    node.blocks = 7;
    node.peers = 2;
    node.health = wallet::NodeHealth{7, 3, true, 9};
    // The new tip replaces the old one even though 7 is below 100; it is not kept as a maximum.
    app::take_node_facts(s, node);
    EXPECT_EQ(s.node_tip, 7u);
    EXPECT_EQ(s.node_peers, 2u);
    EXPECT_EQ(s.node_health, node.health);
}

}  // namespace
