// Seeded random node answers: random and truncated bodies, random JSON of
// every shape, mutated valid answers, broken HTTP. Every operation must end in
// a value or a WalletError, never a crash.

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <random>

#include "wallet/src/rpc/chain_check.hpp"
#include "wallet/src/rpc/methods.hpp"
#include "wallet/tests/input/rpc/rpc_fixture.hpp"

namespace wallet {
namespace {

using testnode::HttpReply;

class AnswerMaker {
public:
    explicit AnswerMaker(std::uint64_t seed) : m_rng(seed) {}

    HttpReply next(const testnode::HttpRequest& request)
    {
        std::lock_guard lock(m_mutex);
        HttpReply reply;
        reply.status = pick({200, 200, 200, 200, 400, 401, 404, 429, 500, 502, 503});
        switch (below(8)) {
        case 0:
            reply.body = random_bytes(below(300));
            break;
        case 1:
            reply.body = random_json(0).dump();
            break;
        case 2: {
            nlohmann::json answer = {{"result", random_json(0)}, {"error", below(4) == 0 ? random_json(1) : nullptr},
                                     {"id", below(3) == 0 ? random_json(2) : nlohmann::json(1)}};
            if (request.json().is_array()) answer = nlohmann::json::array({answer, random_json(1), answer});
            reply.body = answer.dump();
            break;
        }
        case 3: {
            reply.body = plausible_result().dump();
            mutate(reply.body);
            break;
        }
        case 4:
            reply.body = plausible_result().dump();
            reply.declared_length = reply.body.size() + 1 + below(100);
            break;
        case 5: {
            const std::size_t depth = 1 + below(20000);
            reply.body = std::string(depth, '[') + std::string(below(2) ? depth : depth / 2, ']');
            break;
        }
        case 6:
            reply.raw = below(2) ? random_bytes(below(200)) : "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n{}";
            break;
        default:
            reply.body = plausible_result().dump();
            if (below(3) == 0) reply.headers.emplace_back("Retry-After", random_bytes(below(6)));
            break;
        }
        return reply;
    }

private:
    std::mutex m_mutex;
    std::mt19937_64 m_rng;

    std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(m_rng() % n); }
    int pick(std::initializer_list<int> values) { return *(values.begin() + below(values.size())); }

    std::string random_bytes(std::size_t n)
    {
        std::string s(n, '\0');
        for (char& c : s) c = static_cast<char>(below(256));
        return s;
    }

    std::string key()
    {
        static const char* keys[] = {"result", "error",    "id",     "code",       "message",  "blocks",
                                     "chain",  "consensus", "nextblock", "address", "txid",    "outputIndex",
                                     "script", "satoshis", "height", "peers",      "synced",   "connection_state"};
        return keys[below(std::size(keys))];
    }

    nlohmann::json random_json(int depth)
    {
        switch (below(depth > 3 ? 7 : 9)) {
        case 0: return nullptr;
        case 1: return below(2) == 0;
        case 2: return static_cast<std::int64_t>(m_rng());
        case 3: return m_rng();
        case 4: return static_cast<double>(static_cast<std::int64_t>(m_rng())) / 1e6;
        case 5: return std::string(below(3) ? "test" : "01524d5a");
        case 6: return platform_string();
        case 7: {
            nlohmann::json a = nlohmann::json::array();
            for (std::size_t i = below(6); i > 0; --i) a.push_back(random_json(depth + 1));
            return a;
        }
        default: {
            nlohmann::json o = nlohmann::json::object();
            for (std::size_t i = below(6); i > 0; --i) o[key()] = random_json(depth + 1);
            return o;
        }
        }
    }

    std::string platform_string()
    {
        std::string s;
        for (std::size_t i = below(20); i > 0; --i) s.push_back(static_cast<char>('a' + below(26)));
        return s;
    }

    nlohmann::json plausible_result()
    {
        nlohmann::json result;
        switch (below(5)) {
        case 0:
            result = {{"chain", "test"}, {"blocks", below(1000)}, {"consensus", {{"nextblock", "01524d5a"}}}};
            break;
        case 1:
            result = nlohmann::json::array({{{"address", "tmA"}, {"txid", "ab"}, {"outputIndex", 0},
                                             {"script", "76"}, {"satoshis", 5}, {"height", 2}}});
            break;
        case 2: result = nlohmann::json::array({"aa", "bb"}); break;
        case 3: result = std::string(REGTEST_GENESIS_HASH); break;
        default: result = {{"height", 5}, {"peers", 3}, {"synced", true}}; break;
        }
        return {{"result", result}, {"error", nullptr}, {"id", 1}};
    }

    void mutate(std::string& s)
    {
        for (std::size_t i = 1 + below(4); i > 0 && !s.empty(); --i) {
            switch (below(3)) {
            case 0: s[below(s.size())] = static_cast<char>(below(256)); break;
            case 1: s.resize(below(s.size())); break;
            default: s.insert(below(s.size()), 1, "{}[],:\"0-e."[below(11)]); break;
            }
        }
    }
};

TEST(NodeAnswerFuzz, EveryAnswerGivesAValueOrAnError)
{
    std::uint64_t seed = std::random_device{}();
    if (const char* fixed = std::getenv("VORLANE_FUZZ_SEED")) seed = std::strtoull(fixed, nullptr, 10);
    std::printf("node answer fuzz seed %llu (set VORLANE_FUZZ_SEED to repeat)\n", static_cast<unsigned long long>(seed));
    SCOPED_TRACE("seed " + std::to_string(seed));

    testnode::TestNode node;
    AnswerMaker maker(seed);
    node.set_raw_handler([&](const testnode::HttpRequest& r) { return std::optional(maker.next(r)); });
    rpctest::TempDir dir;

    std::size_t errors = 0;
    std::size_t values = 0;
    auto tally = [&](bool ok) { ok ? ++values : ++errors; };
    for (int round = 0; round < 30; ++round) {
        RpcConfig config = rpctest::config_for(node, round % 3 == 0 ? RpcMode::OwnNode : round % 3 == 1 ? RpcMode::Custom : RpcMode::Public, 2);
        if (config.mode == RpcMode::OwnNode) config.cookie_path = dir.write(".cookie", "u:p");
        rpctest::RecordedWaits waits;
        RpcClient client = rpctest::make_client(config, waits);
        tally(client.call("getblockchaininfo", rpc_params()).has_value());
        auto batch = client.call_batch(getrawtransaction_calls({"a", "b", "c"}));
        tally(batch.has_value());
        tally(get_address_utxos(client, {"tmA", "tmB"}).has_value());
        tally(get_address_txids(client, {"tmA"}, 1, 10).has_value());
        tally(get_raw_mempool(client).has_value());
        tally(get_tip_height(client).has_value());
        tally(send_raw_transaction(client, "00", "ab").has_value());
        tally(check_node_chain(client, chain::Network::Testnet, true).has_value());
        tally(client.health().has_value());
        (void)count_connected_peers(client);
        for (std::uint64_t w : waits.seconds) EXPECT_LE(w, MAX_RETRY_WAIT_SECS);
    }
    EXPECT_GT(errors, 0u);
    std::printf("values %zu, errors %zu\n", values, errors);
}

}  // namespace
}  // namespace wallet
