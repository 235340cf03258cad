// The three-phase sync against a scripted node: the look-ahead window, the
// transparent merge and its filters, the refusals of apply, the Sapling part
// under rescans and new shielded addresses, pending upkeep, saving only on
// change, sync_until_caught_up and the node settings.

#include "wallet/src/wallet/sync.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "chain_protocol/src/value/txid.hpp"
#include "protocol/src/transaction/transaction.hpp"
#include "tools/test_node/test_node.hpp"
#include "wallet/src/keys/transparent.hpp"
#include "wallet/src/wallet/addresses.hpp"
#include "wallet/src/wallet/rescan.hpp"
#include "wallet/tests/input/sapling/fake_chain.hpp"
#include "wallet/tests/support/fixtures.hpp"

namespace wallet {
namespace {

using chain::Network;
using testnode::MethodAnswer;
using testnode::TestNode;

// Both the birthday given to the restored wallet and the first block of the fake chain, so the
// scan in these tests has no blocks below 100.
constexpr std::uint32_t BIRTHDAY = 100;
// The node's answer to getblockhash for height 0. The fake chain starts at the birthday, so block
// 0 has to be answered separately.
const std::string TESTNET_GENESIS(64, '7');

// A transparent transaction paying `value` to the address's P2PKH script;
// `salt` makes it unique. Returns (txid, raw hex).
std::pair<std::string, std::string> payment(const std::string& address, std::uint64_t value, std::uint8_t salt,
                                            bool coinbase = false)
{
    protocol::tx::Transaction tx;
    protocol::tx::TxIn in;
    if (!coinbase) {
        // The salt goes into the previous txid, and the fixed second byte keeps that txid from
        // being all zero even with a salt of 0, so the input does not look like a coinbase.
        in.prevout.txid[0] = salt;
        in.prevout.txid[1] = 1;
    } else {
        // A coinbase input has a null previous output: the txid stays as constructed and the index
        // is 0xFFFFFFFF. The wallet's coinbase flag depends on this difference.
        in.prevout.index = 0xFFFFFFFF;
    }
    // The salt is repeated here because coinbase inputs all share the same null previous output.
    // Without it, two coinbase payments of one value to one address would have the same txid.
    in.script_sig = {0x01, salt, 0x02, 0x03};
    tx.inputs.push_back(in);
    const auto parsed = parse_t_address(Network::Testnet, address);
    EXPECT_TRUE(parsed);
    const auto script = p2pkh_script(parsed->hash);
    tx.outputs.push_back({value, std::vector<std::uint8_t>(script.begin(), script.end())});
    const auto bytes = protocol::tx::write_transaction(tx);
    EXPECT_TRUE(bytes);
    // The transaction is read back so that the txid is the one computed from the serialized bytes,
    // the same bytes the node later hands out as hex.
    const auto read = protocol::tx::read_transaction(*bytes, chain::ConsensusBranch::Nu6);
    EXPECT_TRUE(read);
    return {chain::txid_hex(read->txid), chain::to_hex(*bytes)};
}

// The hex of the P2PKH script the node reports for an address. The parse result is used unchecked,
// so the address must be a valid testnet one.
std::string script_hex_of(const std::string& address)
{
    const auto script = p2pkh_script(parse_t_address(Network::Testnet, address)->hash);
    return chain::to_hex(script);
}

// What the scripted node knows of the transparent chain.
struct Ledger {
    struct Tx {
        std::string hex;
        // Empty for a transaction that is not mined: getrawtransaction then answers without a
        // height, and getaddresstxids leaves the transaction out.
        std::optional<std::uint32_t> height;
        std::vector<std::string> addresses;
    };
    // Held by the node's handlers while they answer and by the tests while they change the ledger.
    // It is not recursive, so no function that locks it may be called while it is held.
    std::mutex mutex;
    std::uint32_t tip = 0;
    // Keyed by txid, so getaddresstxids answers in txid order and not in order of height.
    std::map<std::string, Tx> txs;
    std::vector<NodeUtxo> utxos;
    std::vector<std::string> mempool;
    // Makes getrawmempool answer with an error in place of the list.
    bool mempool_fails = false;
};

// Ties a scratch wallet file to a scripted node. The handlers read `ledger` and `chain` at the
// time of each request, so a test changes what the node says by changing those members, and
// replaces a handler only for answers the ledger cannot express.
class SyncTest : public wallet_tests::ScratchWalletTest {
protected:
    void SetUp() override
    {
        ScratchWalletTest::SetUp();
        script_node();
    }

    // A fresh wallet file, and a node that knows no transactions and answers
    // every method normally, with its tip at 140.
    void next_case()
    {
        m_path = m_dir / ("case" + std::to_string(++m_case) + ".wallet");
        {
            // The lock ends with this block because script_node reaches serve_chain, which takes
            // the same mutex; holding it any longer would deadlock.
            std::lock_guard lock(ledger.mutex);
            ledger.txs.clear();
            ledger.utxos.clear();
            ledger.mempool.clear();
            ledger.mempool_fails = false;
        }
        // Registers the handlers again, which also undoes any error or fixed answer that the
        // previous case put in place of one.
        script_node();
    }

    void script_node()
    {
        serve_chain(140);
        node.on("getblockchaininfo", [this](const nlohmann::json&) {
            std::lock_guard lock(ledger.mutex);
            return MethodAnswer::ok({{"chain", "test"}, {"blocks", ledger.tip}});
        });
        node.on_result("getpeerinfo", nlohmann::json::array({nlohmann::json::object()}));
        // Reports mined transactions up to the requested end height and ignores any lower bound.
        // The break lists a txid once even if several of the queried addresses match it.
        node.on("getaddresstxids", [this](const nlohmann::json& params) {
            std::lock_guard lock(ledger.mutex);
            const auto& q = params.at(0);
            const auto end = q.at("end").get<std::uint32_t>();
            nlohmann::json out = nlohmann::json::array();
            for (const auto& [txid, tx] : ledger.txs)
                for (const auto& a : q.at("addresses"))
                    if (std::ranges::count(tx.addresses, a.get<std::string>()) && tx.height && *tx.height <= end) {
                        out.push_back(txid);
                        break;
                    }
            return MethodAnswer::ok(out);
        });
        // Unlike getaddresstxids, this applies no height limit, so outputs above the height of the
        // wallet's query can be returned and the wallet has to filter them itself.
        node.on("getaddressutxos", [this](const nlohmann::json& params) {
            std::lock_guard lock(ledger.mutex);
            nlohmann::json out = nlohmann::json::array();
            for (const NodeUtxo& u : ledger.utxos)
                for (const auto& a : params.at(0).at("addresses"))
                    if (a.get<std::string>() == u.address) {
                        out.push_back({{"address", u.address}, {"txid", u.txid}, {"outputIndex", u.output_index},
                                       {"script", u.script}, {"satoshis", u.satoshis}, {"height", u.height}});
                        break;
                    }
            return MethodAnswer::ok(out);
        });
        // Gives the raw hex, plus a height only if the transaction is mined. An id the ledger does
        // not know gets error -5.
        node.on("getrawtransaction", [this](const nlohmann::json& params) {
            std::lock_guard lock(ledger.mutex);
            auto it = ledger.txs.find(params.at(0).get<std::string>());
            if (it == ledger.txs.end()) return MethodAnswer::fail(-5, "No such mempool or blockchain transaction");
            nlohmann::json answer = {{"hex", it->second.hex}};
            if (it->second.height) answer["height"] = *it->second.height;
            return MethodAnswer::ok(answer);
        });
        node.on("getrawmempool", [this](const nlohmann::json&) {
            std::lock_guard lock(ledger.mutex);
            if (ledger.mempool_fails) return MethodAnswer::fail(-1, "mempool unavailable");
            return MethodAnswer::ok(ledger.mempool);
        });
    }

    // Empty blocks from the birthday to `tip`; the node's tip moves there.
    void serve_chain(std::uint32_t tip)
    {
        // The old chain is destroyed here, so the block handlers must be set up again with the new
        // one on the next line. The mutex does not cover the chain; the tests replace it only
        // between passes.
        chain = std::make_unique<synctest::FakeChain>(BIRTHDAY, tip);
        synctest::serve(node, *chain);
        // Heights outside the served range get an error, as they would from a real node, except
        // block 0, which has its own fixed hash.
        node.on("getblockhash", [this](const nlohmann::json& params) {
            const auto height = params.at(0).get<std::uint32_t>();
            if (height == 0) return MethodAnswer::ok(TESTNET_GENESIS);
            if (!chain->hashes.contains(height)) return MethodAnswer::fail(-8, "Block height out of range");
            return MethodAnswer::ok(chain->hashes.at(height));
        });
        std::lock_guard lock(ledger.mutex);
        ledger.tip = tip;
    }

    // Returns equal settings on each call while the node's URL stays the same. The tests rely on
    // this both to pass unchanged settings and to build ones that differ in a single field.
    RpcConfig node_config() const
    {
        RpcConfig config;
        config.url = node.url();
        config.timeout_secs = 5;
        config.mode = RpcMode::OwnNode;
        return config;
    }

    // Writes a new wallet file at m_path from the fixed test phrase. The same phrase gives the
    // same addresses each time, so a txid computed for one restored wallet also holds for the
    // next.
    Wallet restore()
    {
        auto w = restore_from_phrase(m_path, wallet_tests::TEST_PASSPHRASE, wallet_tests::TEST_PHRASE,
                                     Network::Testnet, node_config(), BIRTHDAY);
        EXPECT_TRUE(w) << w.error().display();
        return std::move(*w);
    }

    // The address of a derived key that is not (yet) registered.
    std::string derived(const Wallet& w, std::uint32_t chain_index, std::uint32_t index)
    {
        // Goes from the seed to the key to the address without touching the wallet's address list
        // or cache, which makes it an independent check on both. Chain 0 is the external chain,
        // chain 1 the internal one.
        auto seed = wallet_seed(w);
        auto secret = transparent_key(Network::Testnet, seed->span(), chain_index, static_cast<std::int32_t>(index));
        return *secret_key_address(Network::Testnet, secret->span());
    }

    // Mines a payment to the address at the height; returns its txid.
    std::string pay(const std::string& address, std::uint64_t value, std::uint32_t height, std::uint8_t salt,
                    bool coinbase = false, bool unspent = true)
    {
        auto [txid, hex] = payment(address, value, salt, coinbase);
        std::lock_guard lock(ledger.mutex);
        // The key is the txid, so paying the same address the same value with the same salt
        // replaces the entry; the tests use different salts to get separate transactions.
        ledger.txs[txid] = {hex, height, {address}};
        // The transaction has a single output, hence index 0. With `unspent` false the payment is
        // in the address's history but not among its unspent outputs.
        if (unspent) ledger.utxos.push_back({address, txid, 0, script_hex_of(address), value, height});
        return txid;
    }

    // Runs the three phases back to back. Only prepare and apply are given the wallet; tests that
    // need something to happen in between call the phases themselves.
    std::expected<SyncOutcome, WalletError> one_pass(Wallet& w)
    {
        auto plan = prepare_sync(w);
        if (!plan) return std::unexpected(plan.error());
        return apply_sync_results(w, fetch_sync_data(std::move(*plan), std::chrono::seconds(30)));
    }

    // Compared before and after a pass to tell whether the wallet file was written.
    std::filesystem::file_time_type saved_at() const { return std::filesystem::last_write_time(m_path); }

    TestNode node;
    Ledger ledger;
    std::unique_ptr<synctest::FakeChain> chain;
    int m_case = 0;
};

TEST_F(SyncTest, FirstPassScansAndMergesTheTransparentPart)
{
    Wallet w = restore();
    const std::string receive = w.addresses.front();
    const std::string txid = pay(receive, 150000, 120, 1);

    auto outcome = one_pass(w);
    ASSERT_TRUE(outcome) << outcome.error().display();
    // One pass is enough here: the chain is scanned to the tip at 140, and the payment went to an
    // address already issued, so no new address is left to ask about.
    EXPECT_EQ(*outcome, (SyncOutcome{.has_scan_tip = true, .scanned = 140, .node_tip = 140, .new_addresses = 0,
                                     .utxo_count = 1, .caught_up = true, .progressed = true}));
    ASSERT_TRUE(w.node);
    EXPECT_EQ(w.node->blocks, 140u);
    EXPECT_TRUE(w.node_checked);
    EXPECT_EQ(w.data.transparent.height, 140u);
    ASSERT_TRUE(w.data.transparent.txs.contains(txid));
    EXPECT_EQ(w.data.transparent.txs.at(txid).height, 120u);
    ASSERT_EQ(w.data.transparent.utxos.size(), 1u);
    EXPECT_FALSE(w.data.transparent.utxos[0].coinbase);
    EXPECT_EQ(w.scan_progress->load_scanned(), 140u);

    // The file is read back to show that apply saved both parts and did not just update memory.
    const WalletData file = stored();
    EXPECT_EQ(file.transparent, w.data.transparent);
    EXPECT_EQ(file.sapling, w.data.sapling);

    // The first pass made the full node check; the next plan does not ask for it.
    auto plan = prepare_sync(w);
    ASSERT_TRUE(plan);
    EXPECT_FALSE(plan->full_check);
    // The plan carries the heights of known transactions so that the fetch can decide which ones
    // to request again.
    EXPECT_EQ(plan->known.at(txid), 120u);
}

TEST_F(SyncTest, WindowOfTwentyPerChainFromTheCache)
{
    Wallet w = restore();
    auto plan = prepare_sync(w);
    ASSERT_TRUE(plan) << plan.error().display();
    // Twenty addresses for each chain, external ones first. The external part starts at 1 because
    // index 0 was issued when the wallet was created; the internal part starts at 0.
    ASSERT_EQ(plan->window.size(), 40u);
    for (std::uint32_t i = 0; i < 20; ++i) {
        EXPECT_EQ(plan->window[i], (WindowAddress{.index = 1 + i, .chain = 0, .address = derived(w, 0, 1 + i)}));
        EXPECT_EQ(plan->window[20 + i], (WindowAddress{.index = i, .chain = 1, .address = derived(w, 1, i)}));
    }
    // Just the 40 window addresses are cached; the issued address is not among them.
    EXPECT_EQ(w.address_cache.size(), 40u);
    EXPECT_EQ(plan->addresses, w.addresses);
    EXPECT_TRUE(plan->full_check);
    EXPECT_EQ(plan->scan_progress, w.scan_progress);

    // A cached entry is used as it is, not derived again.
    w.address_cache[{0, 1}] = "cached";
    EXPECT_EQ(prepare_sync(w)->window[0].address, "cached");
}

TEST_F(SyncTest, WindowStopsAtTheLastNonHardenedIndex)
{
    struct Case {
        std::uint32_t next;
        std::size_t external;
    };
    // Indices from 0x80000000 up are hardened and cannot be in the window. Starting at 0x7FFFFFFF
    // - 5 leaves 6 indices, and starting at 0x7FFFFFFF leaves 1. The last two starts probe the
    // 32-bit limit: 4294967295 + 19 would wrap to 18 and yield low indices if the sum were made in
    // 32 bits.
    const Case cases[] = {{0x7FFFFFFF - 19, 20}, {0x7FFFFFFF - 5, 6}, {0x7FFFFFFF, 1}, {0x80000000, 0},
                          {4294967275u, 0}, {4294967295u, 0}};
    Wallet w = restore();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.next);
        w.data.next_external = c.next;
        auto plan = prepare_sync(w);
        ASSERT_TRUE(plan) << plan.error().display();
        const auto external = std::ranges::count(plan->window, std::uint8_t{0}, &WindowAddress::chain);
        EXPECT_EQ(static_cast<std::size_t>(external), c.external);
        if (c.external > 0) {
            EXPECT_EQ(plan->window.front().index, c.next);
            // The sum is made in 64 bits and then capped. From 0x7FFFFFFF - 5, adding 19 goes past
            // the limit, so the sixth and last entry is 0x7FFFFFFF.
            EXPECT_EQ(plan->window[c.external - 1].index, std::min<std::uint64_t>(c.next + 19ull, 0x7FFFFFFF));
        }
        // Running out of external indices must not take the internal window away, even when no
        // external address is left.
        EXPECT_EQ(plan->window.back().chain, 1);
    }
}

TEST_F(SyncTest, HistoryInTheWindowIssuesAddressesUpToIt)
{
    Wallet w = restore();
    // External index 8 and internal index 2 are both within the first window, which covers 1 to 20
    // and 0 to 19.
    pay(derived(w, 0, 1 + 7), 5000, 110, 2);
    pay(derived(w, 1, 2), 6000, 111, 3);

    auto outcome = one_pass(w);
    ASSERT_TRUE(outcome) << outcome.error().display();
    // All indices up to the used one are issued, not just the used one: external 1 to 8 gives 8
    // and internal 0 to 2 gives 3. The next indices are therefore 9 and 3.
    EXPECT_EQ(outcome->new_addresses, 8u + 3u);
    EXPECT_FALSE(outcome->caught_up);  // the new addresses have not been asked about yet
    EXPECT_EQ(w.data.next_external, 9u);
    EXPECT_EQ(w.data.next_internal, 3u);
    // Issued during apply: the funds reach the wallet on the next pass.
    EXPECT_EQ(outcome->utxo_count, 0u);
    const WalletData file = stored();
    EXPECT_EQ(file.next_external, 9u);
    EXPECT_EQ(file.next_internal, 3u);

    // The plan of this pass includes the addresses issued by the first one, so both payments are
    // now found and nothing more is issued.
    auto second = one_pass(w);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->new_addresses, 0u);
    EXPECT_EQ(second->utxo_count, 2u);
    EXPECT_TRUE(second->caught_up);
}

TEST_F(SyncTest, WindowWithoutHistorySendsNoPerAddressBatch)
{
    Wallet w = restore();
    pay(w.addresses.front(), 5000, 110, 2);  // an issued address, not in the window
    auto outcome = one_pass(w);
    ASSERT_TRUE(outcome) << outcome.error().display();
    // If the window as a whole had history, further queries would be needed to find which address
    // it belongs to. An empty answer makes them unnecessary, which keeps the usual pass at two
    // calls.
    EXPECT_EQ(node.method_count("getaddresstxids"), 2u);  // the window as a whole, then the addresses
    EXPECT_EQ(outcome->new_addresses, 0u);
}

TEST_F(SyncTest, UnspentOutputsTheWalletDoesNotKeep)
{
    Wallet w = restore();
    const std::string own = w.addresses.front();
    const std::string script = script_hex_of(own);
    std::string upper = script;
    std::ranges::transform(upper, upper.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
    const std::string mined = pay(own, 1000, 120, 4, /*coinbase=*/false, /*unspent=*/false);
    // Index 40 lies beyond the window of 1 to 20, so this address is derived from the wallet's own
    // seed but has not been issued.
    const std::string foreign = derived(w, 0, 40);

    auto plan = prepare_sync(w);
    ASSERT_TRUE(plan);
    SyncFetch fetch = fetch_sync_data(std::move(*plan), std::chrono::seconds(30));
    ASSERT_TRUE(fetch.transparent && *fetch.transparent);
    TransparentFetch& part = **fetch.transparent;
    ASSERT_EQ(part.txs.size(), 1u);
    const std::string e(64, 'e'), f(64, 'f');
    // The fetched list is replaced by hand between fetch and apply, so that apply's filters meet
    // entries the scripted ledger would not produce together. The query height is 140, which puts
    // the entry at 141 one block too high.
    part.utxos = {
        {own, mined, 0, script, 1000, 120},                                        // kept, from its record
        {own, std::string(64, 'a'), 1, script, 2000, 141},                         // above the query height
        {foreign, std::string(64, 'b'), 0, script_hex_of(foreign), 3000, 120},     // not the wallet's
        {own, std::string(64, 'c'), 0, "76a914" + std::string(40, '0') + "88ac", 4000, 120},  // other script
        {own, std::string(64, 'd'), 0, upper, 5000, 120},                          // the same, upper case
        {own, e, 2, script, 6000, 130},                                            // no record, no cache
        {own, f, 3, script, 7000, 130},                                            // in the coinbase cache
    };
    part.txids = {mined, e, f};
    // The cache remembers whether a transaction is a coinbase when there is no record of it to
    // look at.
    w.data.coinbase_cache[f] = false;

    auto outcome = apply_sync_results(w, std::move(fetch));
    ASSERT_TRUE(outcome) << outcome.error().display();
    // Of the seven entries the first and the last two are kept, in the order the node gave them.
    EXPECT_EQ(outcome->utxo_count, 3u);
    const auto& kept = w.data.transparent.utxos;
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0].utxo.txid, mined);
    EXPECT_FALSE(kept[0].coinbase);
    EXPECT_EQ(kept[1].utxo.txid, e);
    // With neither a record nor a cache entry the output is treated as coinbase, the cautious
    // choice, since coinbase outputs are subject to extra spending rules.
    EXPECT_TRUE(kept[1].coinbase);
    EXPECT_EQ(kept[2].utxo.txid, f);
    EXPECT_FALSE(kept[2].coinbase);
}

TEST_F(SyncTest, TransactionsTheNodeNoLongerReportsAreRemoved)
{
    Wallet w = restore();
    pay(w.addresses.front(), 1000, 120, 5);
    ASSERT_TRUE(one_pass(w));
    ASSERT_EQ(w.data.transparent.txs.size(), 1u);
    {
        // The node forgets the payment altogether, as after a reorganisation that dropped it. The
        // wallet has to follow the node's current answer and not add to its old records.
        std::lock_guard lock(ledger.mutex);
        ledger.txs.clear();
        ledger.utxos.clear();
    }
    auto outcome = one_pass(w);
    ASSERT_TRUE(outcome) << outcome.error().display();
    EXPECT_TRUE(w.data.transparent.txs.empty());
    EXPECT_TRUE(w.data.transparent.utxos.empty());
    EXPECT_TRUE(stored().transparent.txs.empty());
}

TEST_F(SyncTest, KnownTransactionsAreFetchedAgainOnlyNearTheTip)
{
    Wallet w = restore();
    serve_chain(200);
    const std::string old_tx = pay(w.addresses.front(), 1000, 150, 6);
    const std::string near_tx = pay(w.addresses.front(), 1000, 185, 7);
    ASSERT_TRUE(one_pass(w));
    node.clear_requests();
    // Known without a height: fetched again.
    w.data.transparent.txs.at(old_tx).height.reset();
    auto plan = prepare_sync(w);
    SyncFetch fetch = fetch_sync_data(std::move(*plan), std::chrono::seconds(30));
    ASSERT_TRUE(fetch.transparent && *fetch.transparent);
    std::vector<std::string> fetched;
    for (const TxInfo& tx : (*fetch.transparent)->txs) fetched.push_back(tx.txid);
    std::vector<std::string> want = {old_tx, near_tx};  // 185 + 20 >= 200
    // The fetched transactions are expected in txid order, which has nothing to do with their
    // heights.
    std::ranges::sort(want);
    EXPECT_EQ(fetched, want);

    // Applying the result restores the height 150 to the old transaction, so the next fetch asks
    // only for the one near the tip.
    ASSERT_TRUE(apply_sync_results(w, std::move(fetch)));
    node.clear_requests();
    auto plan2 = prepare_sync(w);
    SyncFetch fetch2 = fetch_sync_data(std::move(*plan2), std::chrono::seconds(30));
    ASSERT_EQ((*fetch2.transparent)->txs.size(), 1u);
    EXPECT_EQ((*fetch2.transparent)->txs[0].txid, near_tx);
}

TEST_F(SyncTest, FailuresOfTheTransparentQueries)
{
    // The txid is worked out in advance for the expected error text. It matches the one paid in
    // each case because address, value and salt are the same.
    const std::string txid = payment(restore().addresses.front(), 1000, 8).first;
    struct Case {
        const char* what;
        std::function<void()> script;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"error answer", [&] { node.on_error("getrawtransaction", -5, "No such transaction"); }, "No such transaction"},
        {"unreadable answer", [&] { node.on_result("getrawtransaction", nlohmann::json::object({{"hex", "zz"}})); },
         "transaction " + txid + ": getrawtransaction without hex"},
        {"address index off", [&] { node.on_error("getaddressutxos", -1, "Address index not enabled"); },
         "Address index not enabled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        next_case();
        Wallet fresh = restore();
        pay(fresh.addresses.front(), 1000, 120, 8);
        // Runs after next_case and the payment, since next_case would put the normal handlers
        // back.
        c.script();
        auto plan = prepare_sync(fresh);
        SyncFetch fetch = fetch_sync_data(std::move(*plan), std::chrono::seconds(30));
        // The outer optional tells that the transparent queries were tried, the inner result that
        // they failed.
        ASSERT_TRUE(fetch.transparent.has_value());
        ASSERT_FALSE(fetch.transparent->has_value());
        EXPECT_NE(fetch.transparent->error().display().find(c.text), std::string::npos)
            << fetch.transparent->error().display();
        // The Sapling step still ran, and apply installs it before the error.
        ASSERT_TRUE(fetch.sapling_step && *fetch.sapling_step);
        // A transparent failure must not throw away scan work: apply returns the error, yet the
        // Sapling tip at 140 is in memory and in the file.
        auto outcome = apply_sync_results(fresh, std::move(fetch));
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().display().find(c.text) != std::string::npos, true);
        EXPECT_EQ(fresh.data.sapling->tip->height, 140u);
        EXPECT_EQ(stored().sapling->tip->height, 140u);
    }
}

TEST_F(SyncTest, SettingsChangedBetweenPrepareAndApply)
{
    Wallet w = restore();
    ASSERT_TRUE(one_pass(w));
    auto plan = prepare_sync(w);
    SyncFetch fetch = fetch_sync_data(std::move(*plan), std::chrono::seconds(30));
    RpcConfig other = node_config();
    // A different timeout is enough to count as changed settings, although the node is the same.
    other.timeout_secs = 6;
    ASSERT_TRUE(set_node_config(w, other));
    EXPECT_FALSE(w.node);
    EXPECT_FALSE(w.node_checked);
    // Copied after the settings change, so the comparison at the end covers only what apply does.
    const WalletData data = w.data.clone();

    auto outcome = apply_sync_results(w, std::move(fetch));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), WalletError::internal("the node settings changed during the sync; sync again"));
    EXPECT_FALSE(w.node);
    EXPECT_FALSE(w.node_checked);
    // The whole fetch is dropped, including data that was fetched without error, because it was
    // obtained under the earlier settings.
    EXPECT_EQ(w.data, data);
}

TEST_F(SyncTest, UnreachableNodeKeepsTheEarlierStatus)
{
    Wallet w = restore();
    ASSERT_TRUE(one_pass(w));
    const NodeStatus before = *w.node;
    auto plan = prepare_sync(w);
    ASSERT_TRUE(plan);
    // Only the plan's copy of the settings is changed; the wallet keeps the address of the
    // scripted node.
    plan->rpc.url = "http://127.0.0.1:1";  // nothing listens there
    SyncFetch fetch = fetch_sync_data(std::move(*plan), std::chrono::seconds(30));
    // Without a node status the later steps are not started, so both stay empty and do not hold
    // errors of their own.
    ASSERT_FALSE(fetch.node);
    EXPECT_FALSE(fetch.transparent);
    EXPECT_FALSE(fetch.sapling_step);
    // Against the wallet's own settings the node error comes back as it is.
    fetch.rpc = w.data.rpc;
    // Copied now because the fetch is moved into apply.
    const WalletError error = fetch.node.error();
    const WalletData data = w.data.clone();
    auto outcome = apply_sync_results(w, std::move(fetch));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), error);
    EXPECT_EQ(error.kind(), WalletErrorKind::NodeUnreachable);
    EXPECT_EQ(*w.node, before);
    EXPECT_EQ(w.data, data);
}

TEST_F(SyncTest, NodeLagOfTwentyPassesAndTwentyOneDefers)
{
    for (const std::uint32_t lag : {20u, 21u}) {
        SCOPED_TRACE(lag);
        next_case();
        Wallet w = restore();
        ASSERT_TRUE(one_pass(w));
        // The node will be at 145, so the wallet is ahead of it by exactly 20 blocks (165) or 21
        // (166).
        w.data.transparent.height = 145 + lag;
        PendingTx mined_pending;
        mined_pending.txid = pay(w.addresses.front(), 1000, 120, 9);
        // Far above the tip, so that expiry cannot be the reason this entry is removed; only its
        // being mined can.
        mined_pending.expiry_height = 10000;
        TxInfo record;
        record.txid = mined_pending.txid;
        record.height = 120;
        w.data.transparent.txs[record.txid] = record;
        w.data.pending.push_back(mined_pending);
        ASSERT_TRUE(save_wallet(w));
        serve_chain(145);  // the scan moves on while the transparent part is refused

        auto outcome = one_pass(w);
        // Checked for both lags: the scan result and the pending upkeep are kept and saved even
        // when the transparent part is refused.
        EXPECT_EQ(w.data.sapling->tip->height, 145u);
        EXPECT_TRUE(w.data.pending.empty());  // mined at 120, at or below the synced height
        EXPECT_TRUE(stored().pending.empty());
        EXPECT_EQ(stored().sapling->tip->height, 145u);
        if (lag == 20) {
            ASSERT_TRUE(outcome) << outcome.error().display();
            // A lag within the limit is accepted and the height moves back from 165 to the node's
            // 145.
            EXPECT_EQ(w.data.transparent.height, 145u);
        } else {
            ASSERT_FALSE(outcome);
            EXPECT_EQ(outcome.error(), WalletError::not_synced("the node is at block 145, more than 20 blocks "
                                                               "behind this wallet (block 166); wait for the node to "
                                                               "catch up, or rescan if this wallet's blocks came from "
                                                               "another node"));
            EXPECT_EQ(w.data.transparent.height, 166u);
            // The refusal still records the node's status, so the wallet can show how far behind
            // the node is.
            EXPECT_EQ(w.node->blocks, 145u);
        }
    }
}

TEST_F(SyncTest, RescanBetweenPrepareAndApplyDropsBothParts)
{
    Wallet w = restore();
    auto plan = prepare_sync(w);
    SyncFetch fetch = fetch_sync_data(std::move(*plan), std::chrono::seconds(30));
    // The reset makes the fetched data out of date: installing it would bring back a scan state
    // the rescan has just cleared.
    ASSERT_TRUE(reset_sapling_scan(w, std::nullopt));
    auto outcome = apply_sync_results(w, std::move(fetch));
    ASSERT_TRUE(outcome) << outcome.error().display();
    // Dropping the parts is not an error. The outcome says that there is no scan tip yet, and the
    // next pass does the work.
    EXPECT_FALSE(outcome->caught_up);
    EXPECT_FALSE(outcome->has_scan_tip);
    EXPECT_FALSE(w.data.sapling->tip);
    EXPECT_EQ(w.data.transparent, TransparentState{});

    auto next = one_pass(w);
    ASSERT_TRUE(next);
    EXPECT_TRUE(next->caught_up);
}

TEST_F(SyncTest, ShieldedAddressIssuedDuringTheFetchIsKept)
{
    Wallet w = restore();
    auto plan = prepare_sync(w);
    SyncFetch fetch = fetch_sync_data(std::move(*plan), std::chrono::seconds(30));
    // The fetch is working from the Sapling state before this call. If apply installed that state
    // unchanged, the diversifier would go back and the same address would be handed out a second
    // time.
    auto issued = new_shielded_address(w);
    ASSERT_TRUE(issued);
    const auto next = w.data.sapling->next_diversifier;
    const auto current = w.data.sapling->current_diversifier;
    ASSERT_TRUE(apply_sync_results(w, std::move(fetch)));
    EXPECT_EQ(w.data.sapling->next_diversifier, next);
    EXPECT_EQ(w.data.sapling->current_diversifier, current);
    EXPECT_EQ(current_shielded_address(w)->address, issued->address);
    EXPECT_EQ(stored().sapling->next_diversifier, next);
    // The next address is a new one.
    EXPECT_NE(new_shielded_address(w)->address, issued->address);
}

TEST_F(SyncTest, PendingTransactionsPastTheirExpiry)
{
    // Past its expiry height no block can take it, whatever the mempool says.
    struct Case {
        const char* what;
        bool in_mempool;
        bool mempool_fails;
    };
    const Case cases[] = {
        {"mempool lacks it", false, false},
        {"mempool holds it", true, false},
        {"mempool query fails", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        next_case();
        Wallet w = restore();
        ASSERT_TRUE(one_pass(w));
        PendingTx expired;
        expired.txid = std::string(64, '9');
        // The tip is at 140, so a transaction expiring at 130 can no longer be mined, while one
        // expiring at 141 can still go into the next block and must stay.
        expired.expiry_height = 130;
        PendingTx young;
        young.txid = std::string(64, '8');
        young.expiry_height = 141;
        w.data.pending = {expired, young};
        // Saved first so that the file holds both entries; the check at the end then shows that
        // the removal was written too.
        ASSERT_TRUE(save_wallet(w));
        {
            std::lock_guard lock(ledger.mutex);
            ledger.mempool = c.in_mempool ? std::vector{expired.txid} : std::vector<std::string>{};
            ledger.mempool_fails = c.mempool_fails;
        }
        node.clear_requests();
        ASSERT_TRUE(one_pass(w));
        // Expiry is decided from heights alone, which is why all three mempool cases end the same
        // way.
        EXPECT_EQ(node.method_count("getrawmempool"), 0u);
        ASSERT_EQ(w.data.pending.size(), 1u);
        EXPECT_EQ(w.data.pending.back().txid, young.txid);
        EXPECT_EQ(stored().pending.size(), w.data.pending.size());
    }
}

TEST_F(SyncTest, NoPendingTransactionsNoMempoolQuery)
{
    Wallet w = restore();
    ASSERT_TRUE(one_pass(w));
    // The handler is installed and would answer, so a count of zero means that the wallet did not
    // ask.
    EXPECT_EQ(node.method_count("getrawmempool"), 0u);
}

TEST_F(SyncTest, NothingChangedNothingSaved)
{
    Wallet w = restore();
    pay(w.addresses.front(), 1000, 120, 10);
    ASSERT_TRUE(one_pass(w));
    const std::string before = wallet_tests::read_text(m_path);
    const auto time = saved_at();
    // The payment at 120 is still close enough to the tip to be fetched again (120 + 20 >= 140),
    // so this pass does receive data; it is equal to what is stored and causes no save.
    auto again = one_pass(w);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->caught_up);
    EXPECT_EQ(wallet_tests::read_text(m_path), before);  // a save would encrypt afresh
    EXPECT_EQ(saved_at(), time);
}

TEST_F(SyncTest, CatchingUpSumsNewAddresses)
{
    Wallet w = restore();
    pay(derived(w, 0, 5), 1000, 120, 11);
    auto outcome = sync_until_caught_up(w);
    ASSERT_TRUE(outcome) << outcome.error().display();
    EXPECT_TRUE(outcome->caught_up);
    // The first pass issues external indices 1 to 5 and the last one issues none, so the total
    // must be summed over the passes. The output count comes from the last pass, when the paid
    // address is first queried.
    EXPECT_EQ(outcome->new_addresses, 5u);
    EXPECT_EQ(outcome->utxo_count, 1u);
}

TEST_F(SyncTest, CatchingUpEndsWhenTheNodeClaimsTheSameForkAgain)
{
    Wallet w = restore();
    // Block 120, the first of a batch, does not follow block 119, and the
    // node's hash for 119 is now another, now the one scanned: the first
    // step takes block 120 for a reorganisation, which the next step's
    // match does not find; the second claim of the same fork is the node's
    // error.
    chain->blocks.at(120)[4] ^= 1;
    // Shared with the handler, which needs a counter that lasts as long as it does and can be
    // changed while requests are answered.
    auto asked = std::make_shared<std::atomic<int>>(0);
    node.on("getblockhash", [this, asked](const nlohmann::json& params) {
        const auto height = params.at(0).get<std::uint32_t>();
        if (height == 0) return MethodAnswer::ok(TESTNET_GENESIS);
        // The first, third and every other odd request for block 119 gets a foreign hash, the even
        // ones the hash that was scanned.
        if (height == 119 && (*asked)++ % 2 == 0) return MethodAnswer::ok(std::string(64, 'e'));
        return MethodAnswer::ok(chain->hashes.at(height));
    });
    node.clear_requests();
    auto outcome = sync_until_caught_up(w);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), WalletError::internal("getblock 120: does not follow block 119"));
    // One call per pass: the loop gives up in the second pass and does not go on for as long as
    // the node repeats its claim.
    EXPECT_EQ(node.method_count("getblockchaininfo"), 2u);
    // Blocks 100 to 119 were scanned properly and stay; the faulty block 120 is not taken in.
    EXPECT_EQ(w.data.sapling->tip->height, 119u);
}

TEST_F(SyncTest, NodeSettingsChange)
{
    Wallet w = restore();
    ASSERT_TRUE(one_pass(w));
    ASSERT_TRUE(w.node);

    // The same settings keep the status; the file is written all the same.
    ASSERT_TRUE(set_node_config(w, node_config()));
    EXPECT_TRUE(w.node);
    EXPECT_TRUE(w.node_checked);

    RpcConfig bad = node_config();
    // Not a loopback address, which the own-node mode of node_config does not accept.
    bad.url = "http://192.0.2.1:18732";
    auto refused = set_node_config(w, bad);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), WalletErrorKind::NonLoopbackRpc);
    // A refusal leaves both the settings and the node status as they were.
    EXPECT_EQ(w.data.rpc, node_config());
    EXPECT_TRUE(w.node);

    RpcConfig other = node_config();
    // The URL stays the same, but a change in how the wallet logs in also discards what it knew
    // about the node.
    other.cookie_path = m_dir / "cookie";
    ASSERT_TRUE(set_node_config(w, other));
    EXPECT_FALSE(w.node);
    EXPECT_FALSE(w.node_checked);
    EXPECT_EQ(w.data.rpc, other);
    EXPECT_EQ(stored().rpc, other);
    auto plan = prepare_sync(w);
    ASSERT_TRUE(plan);
    // Follows from the cleared node_checked: the new settings have not been checked yet, so the
    // next fetch has to make the full check again.
    EXPECT_TRUE(plan->full_check);
}

TEST_F(SyncTest, PrepareRefusesSettingsThatBreakTheUrlRules)
{
    Wallet w = restore();
    // Written straight into the data, past the check in set_node_config, to show that prepare_sync
    // checks the URL itself.
    w.data.rpc.url = "http://192.0.2.1:18732";
    const std::size_t cached = w.address_cache.size();
    auto plan = prepare_sync(w);
    ASSERT_FALSE(plan);
    EXPECT_EQ(plan.error().kind(), WalletErrorKind::NonLoopbackRpc);
    // The refusal comes before the window is derived; otherwise the cache would have grown by the
    // window's addresses.
    EXPECT_EQ(w.address_cache.size(), cached);
}

}  // namespace
}  // namespace wallet
