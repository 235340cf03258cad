// The node check, the readiness sentences and the node test.

#include "wallet/src/rpc/chain_check.hpp"

#include <gtest/gtest.h>

#include "platform/src/process.hpp"
#include "wallet/tests/input/rpc/rpc_fixture.hpp"

namespace wallet {
namespace {

using chain::Network;
using rpctest::config_for;
using rpctest::make_client;
using rpctest::RecordedWaits;
using testnode::HttpReply;
using testnode::TestNode;

// Drives the node check, the peer count, the readiness sentence and the node test against a local
// test node with canned RPC answers. Most chain checks go through one path: serve_node() registers
// the answers, check() builds a fresh client in the wanted mode, and the returned status or the
// exact error is compared. A test changes one answer at a time and checks again on the same node,
// so later answers have to replace earlier ones. The readiness cases need no node, since status,
// scan heights and clock are passed in as plain values.
const std::string TEST_GENESIS = "05a60a92d99d85997cce3b87616c089f6124d7342af37106edc76126334a2c38";

// The progress is the JSON integer 1, yet the first test expects 1.0, so the reader has to take
// whole numbers for a fractional field. The blocks parameter is JSON rather than a number so that
// tests can pass values beyond 32 bits.
nlohmann::json info(std::string chain, nlohmann::json blocks = 100)
{
    return {{"chain", std::move(chain)}, {"blocks", std::move(blocks)}, {"bestblockhash", "00ff"},
            {"verificationprogress", 1}};
}

// A node of the given chain that answers every method the check asks.
void serve_node(TestNode& node, const nlohmann::json& chain_info, const std::string& genesis)
{
    // Calling this again on the same node replaces the chain answer, which the tip height test
    // relies on. The hash answer does not depend on the height asked for.
    node.on_result("getblockchaininfo", chain_info);
    node.on_result("getblockhash", genesis);
    // Three entries give a count of 2: "connected" counts, an entry without a state counts too,
    // and "closing" does not. That 2 shows in later tests that the number came from getpeerinfo
    // and not from a status page.
    node.on_result("getpeerinfo", nlohmann::json::parse(R"([{"connection_state":"connected"},{},{"connection_state":"closing"}])"));
}

// Each call builds a new client, so no client state carries over between checks and a test sees
// just the answers registered at that moment. With full set to false the genesis question is
// skipped.
std::expected<NodeStatus, WalletError> check(TestNode& node, RpcMode mode, Network network, bool full = true)
{
    RecordedWaits waits;
    RpcClient client = make_client(config_for(node, mode), waits);
    return check_node_chain(client, network, full);
}

TEST(NodeChainCheck, ATestnetNodePasses)
{
    TestNode node;
    serve_node(node, info("test"), TEST_GENESIS);
    // Taken before the check, so checked_at can be equal or later but not earlier, however slow
    // the run is.
    const std::uint64_t before = platform::unix_seconds_now();
    auto status = check(node, RpcMode::OwnNode, Network::Testnet);
    ASSERT_TRUE(status.has_value()) << status.error().display();
    EXPECT_EQ(status->chain, "test");
    EXPECT_EQ(status->blocks, 100u);
    EXPECT_EQ(status->best_block_hash, "00ff");
    EXPECT_EQ(status->verification_progress, 1.0);
    EXPECT_EQ(status->peers, 2u);
    EXPECT_FALSE(status->health.has_value());
    EXPECT_GE(status->checked_at, before);
    EXPECT_EQ(node.method_count("getblockhash"), 1u);
    for (const auto& r : node.requests()) EXPECT_EQ(r.method, "POST");  // no "/health" for the own node
}

// The label in the error tells which step refused the node. A wrong chain name is reported as the
// node wrote it, such as "regtest" in lower case. A regtest genesis behind the name "test" or
// "main" gives "Regtest" with a capital. A regtest wallet that meets another genesis gets the name
// and the hash together.
TEST(NodeChainCheck, ChainAndGenesisMismatches)
{
    const std::string regtest_genesis(REGTEST_GENESIS_HASH);
    struct Case {
        std::string chain;
        std::string genesis;
        Network network;
        std::string label;  // empty: passes
    };
    // The last two rows pass and mark the limits of the check. A node that calls itself "test" is
    // accepted for Regtest once its genesis is the regtest one, so there the hash decides. A node
    // called "main" with the test genesis passes for Mainnet, because outside Regtest the hash is
    // only held against the regtest one. Names are compared with case, so "Test" fails.
    const std::vector<Case> cases{
        {"regtest", regtest_genesis, Network::Regtest, "regtest"},
        {"regtest", TEST_GENESIS, Network::Testnet, "regtest"},
        {"regtest", TEST_GENESIS, Network::Mainnet, "regtest"},
        {"main", TEST_GENESIS, Network::Testnet, "main"},
        {"test", TEST_GENESIS, Network::Mainnet, "test"},
        {"Test", TEST_GENESIS, Network::Testnet, "Test"},
        {"test", regtest_genesis, Network::Testnet, "Regtest"},
        {"main", regtest_genesis, Network::Mainnet, "Regtest"},
        {"test", TEST_GENESIS, Network::Regtest, "test (genesis " + TEST_GENESIS + ")"},
        {"test", "", Network::Regtest, "test (genesis )"},
        // The node's texts are cut to 200 characters.
        {std::string(100000, 'x'), TEST_GENESIS, Network::Testnet, std::string(200, 'x') + "\u2026"},
        {"test", std::string(100000, 'f'), Network::Regtest, "test (genesis " + std::string(200, 'f') + "\u2026)"},
        {"test", regtest_genesis, Network::Regtest, ""},
        {"main", TEST_GENESIS, Network::Mainnet, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chain.substr(0, 20) + " " + c.genesis.substr(0, 20));
        TestNode node;
        serve_node(node, info(c.chain), c.genesis);
        auto status = check(node, RpcMode::Custom, c.network);
        if (c.label.empty()) {
            EXPECT_TRUE(status.has_value());
        } else {
            ASSERT_FALSE(status.has_value());
            EXPECT_EQ(status.error(), WalletError::node_network_mismatch(c.label, c.network));
        }
    }
    // An answer without a chain name is a mismatch with an empty label, not a separate kind of
    // error.
    TestNode missing;
    serve_node(missing, {{"blocks", 1}}, TEST_GENESIS);
    EXPECT_EQ(check(missing, RpcMode::OwnNode, Network::Testnet).error(),
              WalletError::node_network_mismatch("", Network::Testnet));
}

// The served genesis is the regtest one, which a full check for Testnet would refuse. Passing
// therefore proves that the hash was not looked at, and the count of 0 that it was not requested.
TEST(NodeChainCheck, WithoutFullCheckNoGenesisIsAsked)
{
    TestNode node;
    serve_node(node, info("test"), std::string(REGTEST_GENESIS_HASH));
    ASSERT_TRUE(check(node, RpcMode::OwnNode, Network::Testnet, false).has_value());
    EXPECT_EQ(node.method_count("getblockhash"), 0u);
    // A number where the hash text belongs is a malformed answer, so the error is an internal one
    // and not a network mismatch.
    node.on_result("getblockhash", 5);
    EXPECT_EQ(check(node, RpcMode::OwnNode, Network::Testnet, true).error(), WalletError::internal("bad getblockhash"));
}

TEST(NodeChainCheck, NextBlockBranch)
{
    struct Case {
        nlohmann::json consensus;  // null: no "consensus" member
        bool passes;
    };
    // The text is compared as a hexadecimal number and not letter by letter, so upper case, a plus
    // sign and a leading zero still match. A "0x" prefix, a space or no digits at all do not
    // parse. "101524d5a" needs 33 bits, and its low 32 bits equal the expected id, so a reader
    // that cut the number would wrongly accept it. Only "nextblock" is compared, and a consensus
    // member that is no object is passed over.
    const std::vector<Case> cases{
        {{{"nextblock", "01524d5a"}, {"chaintip", "c2d6d0b4"}}, true},
        {{{"nextblock", "01524D5A"}}, true},
        {{{"nextblock", "+01524d5a"}}, true},
        {{{"nextblock", "001524d5a"}}, true},
        {{{"nextblock", 22170970}}, true},  // not a string: not checked
        {{{"chaintip", "01524d5a"}}, true},
        {"01524d5a", true},
        {nullptr, true},
        {{{"nextblock", "0x01524d5a"}}, false},
        {{{"nextblock", "c2d6d0b4"}}, false},
        {{{"nextblock", ""}}, false},
        {{{"nextblock", "+"}}, false},
        {{{"nextblock", "101524d5a"}}, false},
        {{{"nextblock", " 01524d5a"}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.consensus.dump());
        nlohmann::json answer = info("test");
        if (!c.consensus.is_null()) answer["consensus"] = c.consensus;
        TestNode node;
        serve_node(node, answer, TEST_GENESIS);
        auto status = check(node, RpcMode::OwnNode, Network::Testnet);
        if (c.passes) {
            EXPECT_TRUE(status.has_value());
        } else {
            ASSERT_FALSE(status.has_value());
            // The error quotes the node's own text, not the parsed number, so a value that could
            // not be parsed is still visible in it.
            EXPECT_EQ(status.error(), WalletError::internal("node reports next-block branch id " +
                                                            c.consensus["nextblock"].get<std::string>() +
                                                            ", expected 01524d5a"));
        }
    }
}

// Height 0 is a valid tip and must not be taken for a missing one. Missing, negative, fractional
// and text heights share one error, while a whole number that is too large gets its own error
// naming the value.
TEST(NodeChainCheck, TipHeight)
{
    TestNode node;
    serve_node(node, info("test", 0), TEST_GENESIS);
    EXPECT_EQ(check(node, RpcMode::OwnNode, Network::Testnet)->blocks, 0u);
    // The null entry is a marker: it makes the loop remove the member instead of sending null.
    for (const nlohmann::json& bad : {nlohmann::json(nullptr), nlohmann::json(-1), nlohmann::json(1.5), nlohmann::json("7")}) {
        nlohmann::json answer = info("test");
        if (bad.is_null())
            answer.erase("blocks");
        else
            answer["blocks"] = bad;
        serve_node(node, answer, TEST_GENESIS);
        EXPECT_EQ(check(node, RpcMode::OwnNode, Network::Testnet).error(),
                  WalletError::internal("getblockchaininfo without blocks"))
            << bad.dump();
    }
    // A tip beyond a 32-bit height is the node's error, never a cut number.
    serve_node(node, info("test", 4294967295u), TEST_GENESIS);
    EXPECT_EQ(check(node, RpcMode::OwnNode, Network::Testnet)->blocks, 4294967295u);
    // Cut to 32 bits, these would read as 0, 118 and 4294967295, all believable heights. The
    // largest value that still fits, 4294967295, is accepted just above.
    for (const std::uint64_t beyond : {std::uint64_t{4294967296u}, std::uint64_t{4294967296u} + 118,
                                       std::uint64_t{18446744073709551615u}}) {
        serve_node(node, info("test", beyond), TEST_GENESIS);
        EXPECT_EQ(check(node, RpcMode::OwnNode, Network::Testnet).error(),
                  WalletError::internal("getblockchaininfo blocks out of range: " + std::to_string(beyond)));
    }
}

// Where the peer count comes from depends on the mode. A custom node is asked through getpeerinfo
// only if its status page gave no health, and a public node is not asked that way at all.
TEST(NodeChainCheck, PeersAndHealthByMode)
{
    {
        // A custom node without a status page: peers from getpeerinfo.
        TestNode node;
        serve_node(node, info("test"), TEST_GENESIS);
        auto status = check(node, RpcMode::Custom, Network::Testnet);
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(status->peers, 2u);
        EXPECT_FALSE(status->health.has_value());
        EXPECT_EQ(node.method_count("getpeerinfo"), 1u);
    }
    {
        // A custom node with a status page: its peers, no getpeerinfo.
        TestNode node;
        serve_node(node, info("test"), TEST_GENESIS);
        node.set_health(HttpReply::text(200, R"({"height":100,"synced":true})"));
        auto status = check(node, RpcMode::Custom, Network::Testnet);
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(status->health, (NodeHealth{100, std::nullopt, true, std::nullopt}));
        // The status page named no peers, and its presence alone is enough to skip getpeerinfo, so
        // the count stays unknown instead of being filled from the second source.
        EXPECT_FALSE(status->peers.has_value());
        EXPECT_EQ(node.method_count("getpeerinfo"), 0u);
    }
    {
        // A custom node whose status page is busy: ignored.
        TestNode node;
        serve_node(node, info("test"), TEST_GENESIS);
        node.set_health(HttpReply::text(429, ""));
        auto status = check(node, RpcMode::Custom, Network::Testnet);
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(status->peers, 2u);
    }
    {
        // The same HTTP 429 that a custom node gets away with ends the check for a public node as
        // busy. A 503 from the status page is milder: the check passes with health and peers both
        // unknown. The 9 can only come from the page, as getpeerinfo would give 2.
        TestNode node;
        serve_node(node, info("test"), TEST_GENESIS);
        node.set_health(HttpReply::text(429, ""));
        EXPECT_EQ(check(node, RpcMode::Public, Network::Testnet).error(),
                  WalletError::node_busy("public node " + node.url() + " is rate-limiting requests (HTTP 429)"));
        node.set_health(HttpReply::text(503, ""));
        auto status = check(node, RpcMode::Public, Network::Testnet);
        ASSERT_TRUE(status.has_value());
        EXPECT_FALSE(status->health.has_value());
        EXPECT_FALSE(status->peers.has_value());
        node.set_health(HttpReply::text(200, R"({"peers":9})"));
        EXPECT_EQ(check(node, RpcMode::Public, Network::Testnet)->peers, 9u);
        EXPECT_EQ(node.method_count("getpeerinfo"), 0u);
    }
}

// A status page whose height does not fit 32 bits gives no health at all,
// never a cut height: a custom node's peers come from getpeerinfo then.
TEST(NodeChainCheck, HealthHeightBeyond32BitsIsNoHealth)
{
    TestNode node;
    serve_node(node, info("test"), TEST_GENESIS);
    // Cut to 32 bits, 4294967396 would be 100, exactly the tip this node reports, so the fault
    // would go unnoticed. The whole page is dropped for it: its 8 peers are not used either, and
    // the custom node ends up with the 2 from getpeerinfo.
    node.set_health(HttpReply::text(200, R"({"height":4294967396,"network_height":4294967496,"peers":8,"synced":true})"));
    auto custom = check(node, RpcMode::Custom, Network::Testnet);
    ASSERT_TRUE(custom.has_value()) << custom.error().display();
    EXPECT_FALSE(custom->health.has_value());
    EXPECT_EQ(custom->peers, 2u);
    EXPECT_EQ(node.method_count("getpeerinfo"), 1u);
    // A public node has no second source, so losing the page leaves the peer count unknown.
    auto public_node = check(node, RpcMode::Public, Network::Testnet);
    ASSERT_TRUE(public_node.has_value()) << public_node.error().display();
    EXPECT_FALSE(public_node->health.has_value());
    EXPECT_FALSE(public_node->peers.has_value());
}

TEST(NodeChainCheck, CountConnectedPeers)
{
    TestNode node;
    RecordedWaits waits;
    RpcClient client = make_client(config_for(node, RpcMode::OwnNode), waits);
    // Only an entry whose state is a text other than "connected" is left out. Entries that are not
    // objects, or whose state is a number, still count, so the second list gives 4. An empty list
    // is a known 0, while an answer that is no list gives no count at all.
    const std::vector<std::pair<std::string, std::optional<std::uint32_t>>> cases{
        {R"([{"connection_state":"connected"},{"connection_state":"disconnected"},{"addr":"x"}])", 2},
        {R"([1,"x",null,{"connection_state":5}])", 4},
        {R"([])", 0},
        {R"({"peers":3})", std::nullopt},
    };
    for (const auto& [answer, count] : cases) {
        node.on_result("getpeerinfo", nlohmann::json::parse(answer));
        EXPECT_EQ(count_connected_peers(client), count) << answer;
    }
    // A refused call also means unknown and not 0. The difference matters because 0 peers makes a
    // node unready.
    node.on_error("getpeerinfo", -1, "no");
    EXPECT_EQ(count_connected_peers(client), std::nullopt);
}

TEST(NodeStatusText, EverySentence)
{
    // The base status is ready in itself: tip 105, checked at second 10,000, with 8 peers. Each
    // case departs from it, or from the matching scan heights, in one respect, so the sentence can
    // be traced to that change.
    NodeStatus fresh;
    fresh.blocks = 105;
    fresh.checked_at = 10'000;
    fresh.peers = 8;
    const ScanHeights caught_up{true, 105, 105};
    // Changes a copy, so the base stays the same for the cases that follow.
    auto with = [&](auto change) {
        NodeStatus s = fresh;
        change(s);
        return std::optional<NodeStatus>(s);
    };
    NodeHealth unsynced{std::nullopt, 8, false, std::nullopt};
    NodeHealth no_peers{std::nullopt, 0, std::nullopt, std::nullopt};
    // Health that is present but knows nothing differs from no health: it tests whether the peer
    // count of the status is then used instead.
    NodeHealth peers_unknown{};
    struct Case {
        std::string name;
        Network network;
        RpcMode mode;
        ScanHeights scan;
        std::optional<NodeStatus> status;
        std::uint64_t now;
        std::string sentence;  // empty: ready
    };
    // An answer may be 600 seconds old, and 601 is too old. A clock that reads 5 while the check
    // was made at 10,000 still counts as recent; a plain unsigned subtraction would wrap to a huge
    // age there. Zero peers stops sending except on Regtest, while an unknown count does not.
    const std::vector<Case> cases{
        {"no status", Network::Testnet, RpcMode::Custom, caught_up, std::nullopt, 10'000,
         "the wallet has not reached the node yet"},
        {"601 s old", Network::Testnet, RpcMode::Custom, caught_up, fresh, 10'601, "no recent answer from the node"},
        {"600 s old", Network::Testnet, RpcMode::Custom, caught_up, fresh, 10'600, ""},
        {"clock behind", Network::Testnet, RpcMode::Custom, caught_up, fresh, 5, ""},
        {"no scan tip", Network::Testnet, RpcMode::Custom, {false, 0, 105}, fresh, 10'000,
         "the wallet has not scanned any blocks yet (node at 105)"},
        {"scan behind", Network::Testnet, RpcMode::Custom, {true, 100, 105}, fresh, 10'000,
         "the wallet has scanned to block 100 of 105"},
        {"transparent behind", Network::Testnet, RpcMode::Custom, {true, 105, 104}, fresh, 10'000,
         "the transparent balance is from block 104, the node is at 105"},
        {"new addresses not yet asked about", Network::Regtest, RpcMode::OwnNode, {true, 105, 105, true}, fresh,
         10'000, "the wallet has not yet asked the node about its new addresses"},
        {"regtest without peers", Network::Regtest, RpcMode::OwnNode, caught_up, with([](NodeStatus& s) { s.peers = 0; }),
         10'000, ""},
        {"own node no peers", Network::Testnet, RpcMode::OwnNode, caught_up, with([](NodeStatus& s) { s.peers = 0; }),
         10'000, "your node has no peers, so its tip may be old"},
        {"own node peers unknown", Network::Testnet, RpcMode::OwnNode, caught_up,
         with([](NodeStatus& s) { s.peers.reset(); }), 10'000, ""},
        {"public catching up", Network::Testnet, RpcMode::Public, caught_up,
         with([&](NodeStatus& s) { s.health = unsynced; }), 10'000,
         "the public node is still catching up with the network"},
        {"public health without peers", Network::Testnet, RpcMode::Public, caught_up,
         with([&](NodeStatus& s) { s.health = no_peers; }), 10'000, "the public node has no peers, so its tip may be old"},
        {"custom health peers unknown, status 0", Network::Testnet, RpcMode::Custom, caught_up,
         with([&](NodeStatus& s) {
             // The health has no peer count, so the 0 of the status decides and the node is not
             // ready.
             s.health = peers_unknown;
             s.peers = 0;
         }),
         10'000, "the node has no peers, so its tip may be old"},
        {"custom health peers unknown", Network::Testnet, RpcMode::Custom, caught_up,
         with([&](NodeStatus& s) {
             // With both counts unknown there is nothing to hold against the node, so it stays
             // ready.
             s.health = peers_unknown;
             s.peers.reset();
         }),
         10'000, ""},
        {"custom without health, no peers", Network::Testnet, RpcMode::Custom, caught_up,
         with([](NodeStatus& s) { s.peers = 0; }), 10'000, "the node has no peers, so its tip may be old"},
        {"public without health, peers unknown", Network::Mainnet, RpcMode::Public, caught_up,
         with([](NodeStatus& s) { s.peers.reset(); }), 10'000, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = node_status_text(c.network, c.mode, c.scan, c.status, c.now);
        if (c.sentence.empty()) {
            EXPECT_TRUE(r.has_value()) << r.error().display();
        } else {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error(), WalletError::not_synced(c.sentence));
            // The fixed prefix belongs to the error, so node_status_text() supplies just the part
            // after it.
            EXPECT_EQ(r.error().display(), "not ready to send: " + c.sentence);
        }
    }
}

TEST(NodeTest, ReportsAndFlags)
{
    RecordedWaits waits;
    {
        // Plain http to an address that is not loopback fails the URL rules. The report is
        // compared as a whole, so apart from the error and the mode each field has to keep its
        // default.
        RpcConfig bad;
        bad.url = "http://192.168.0.4:18232";
        bad.mode = RpcMode::Custom;
        const NodeTestReport report = test_node(bad, Network::Testnet, waits.options());
        NodeTestReport expected;
        expected.error = WalletError::invalid_node_url(bad.url).display();
        expected.mode = RpcMode::Custom;
        EXPECT_EQ(report, expected);
    }
    {
        TestNode node;
        // Regtest stays ready although getpeerinfo fails. The report shows the chain name the node
        // sent, "test", even though the network asked for is Regtest.
        serve_node(node, info("test"), std::string(REGTEST_GENESIS_HASH));
        node.on_error("getpeerinfo", -1, "no peers for you");
        const NodeTestReport report = test_node(config_for(node, RpcMode::OwnNode), Network::Regtest, waits.options());
        EXPECT_TRUE(report.reached && report.chain_ok && report.ready);
        EXPECT_FALSE(report.busy);
        EXPECT_EQ(report.chain, "test");
        EXPECT_EQ(report.blocks, 100u);
        EXPECT_EQ(report.best_block_hash, "00ff");
        EXPECT_FALSE(report.error.has_value());
        EXPECT_EQ(report.mode, RpcMode::OwnNode);
    }
    {
        // Own node with an unknown peer count: reachable, but not ready.
        TestNode node;
        serve_node(node, info("test"), TEST_GENESIS);
        node.on_error("getpeerinfo", -1, "no");
        const NodeTestReport report = test_node(config_for(node, RpcMode::OwnNode), Network::Testnet, waits.options());
        EXPECT_TRUE(report.reached && report.chain_ok);
        EXPECT_FALSE(report.ready);
        EXPECT_FALSE(report.peers.has_value());
        // The readiness sentence judges the same unknown peer count more mildly than the node
        // test: no objection here, yet ready is false above. A change to one must not be carried
        // over to the other unnoticed. The status is filled by position, so reordering its fields
        // breaks this line.
        EXPECT_TRUE(node_status_text(Network::Testnet, RpcMode::OwnNode, {true, 100, 100},
                                     NodeStatus{std::nullopt, std::nullopt, std::nullopt, platform::unix_seconds_now(),
                                                std::nullopt, 100, "test"},
                                     platform::unix_seconds_now())
                        .has_value());
    }
    {
        // Being out of sync costs only the ready flag, and the chain is still accepted. The peer
        // count of 3 appears both in the report and in its health.
        TestNode node;
        serve_node(node, info("test"), TEST_GENESIS);
        node.set_health(HttpReply::text(200, R"({"peers":3,"synced":false})"));
        const NodeTestReport report = test_node(config_for(node, RpcMode::Custom), Network::Testnet, waits.options());
        EXPECT_TRUE(report.chain_ok);
        EXPECT_FALSE(report.ready);
        EXPECT_EQ(report.peers, 3u);
        EXPECT_EQ(report.health, (NodeHealth{std::nullopt, 3, false, std::nullopt}));
    }
    {
        TestNode node;
        serve_node(node, info("test"), std::string(REGTEST_GENESIS_HASH));
        const NodeTestReport report = test_node(config_for(node, RpcMode::Custom), Network::Testnet, waits.options());
        // A node on the wrong network is a finding and not a failure: reached is set and chain
        // holds the mismatch label, but error stays empty.
        NodeTestReport expected;
        expected.chain = "Regtest";
        expected.reached = true;
        expected.mode = RpcMode::Custom;
        EXPECT_EQ(report, expected);
    }
    {
        TestNode node;
        // A rate limit sets busy and leaves reached false, although HTTP replies did come back.
        // This differs from the RPC error below, which counts as reached.
        node.push_replies(5, HttpReply::text(429, ""));
        const NodeTestReport report = test_node(config_for(node, RpcMode::Public), Network::Testnet, waits.options());
        EXPECT_TRUE(report.busy);
        EXPECT_FALSE(report.reached || report.chain_ok || report.ready);
        ASSERT_TRUE(report.error.has_value());
        EXPECT_TRUE(report.error->starts_with("node busy: public node ")) << *report.error;
    }
    {
        // A node error: the node answered, so it was reached.
        TestNode node;
        node.on_error("getblockchaininfo", -28, "Loading block index...");
        const NodeTestReport report = test_node(config_for(node, RpcMode::Custom), Network::Testnet, waits.options());
        EXPECT_TRUE(report.reached);
        EXPECT_FALSE(report.chain_ok || report.ready || report.busy);
        EXPECT_EQ(report.error, "node RPC error -28: Loading block index...");
    }
    {
        RpcConfig gone;
        gone.url = rpctest::refused_url();
        gone.mode = RpcMode::OwnNode;
        const NodeTestReport report = test_node(gone, Network::Testnet, waits.options());
        // A refused connection must not look like a busy node, so both flags stay false and only
        // the error text tells what happened.
        EXPECT_FALSE(report.reached || report.busy);
        EXPECT_TRUE(report.error->starts_with("node unreachable: your node at ")) << *report.error;
    }
}

}  // namespace
}  // namespace wallet
