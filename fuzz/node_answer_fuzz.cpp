// A node's answer body. The whole answer is read as a node client reads it;
// a result goes through the readers of answers (lists of strings, unspent
// outputs, raw transactions, batch answers). Every value of a readable answer
// reads again from its own text to the same kind, and a string writes and
// reads back to the same text.

#include <vector>

#include "fuzz/fuzz_check.hpp"
#include "wallet/src/json/value.hpp"
#include "wallet/src/json/writer.hpp"
#include "wallet/src/keys/sapling.hpp"
#include "wallet/src/records/node_answers.hpp"
#include "wallet/src/rpc/client.hpp"
#include "wallet/src/rpc/raw_transaction.hpp"

namespace {

const protocol::sapling::DiversifiableFullViewingKey& viewing_key()
{
    static const auto key = [] {
        const std::vector<std::uint8_t> seed(64, 7);
        const auto account = wallet::sapling_account_key(chain::Network::Testnet, seed);
        return wallet::viewing_key_for_scope(account, wallet::Scope::External);
    }();
    return key;
}

// Checks a value and everything inside it, without recursion.
void check_values(const wallet::json::Value& top)
{
    std::vector<wallet::json::Value> pending{top};
    std::size_t visited = 0;
    while (!pending.empty() && visited++ < 10000) {
        const wallet::json::Value value = pending.back();
        pending.pop_back();
        auto again = wallet::json::Value::parse(std::string(value.raw()));
        FUZZ_CHECK(again.has_value() && again->kind() == value.kind() && again->raw() == value.raw());
        if (auto text = value.string()) {
            wallet::json::Writer w;
            w.string(*text);
            auto written = wallet::json::Value::parse(w.take());
            FUZZ_CHECK(written.has_value() && written->string() == text);
        }
        value.for_each_element([&](const wallet::json::Value& element) {
            pending.push_back(element);
            return pending.size() < 10000;
        });
        value.for_each_member([&](const std::string&, const wallet::json::Value& member) {
            if (pending.size() < 10000) pending.push_back(member);
        });
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto answer = wallet::read_json(std::string(fuzz::text_of(data, size)));
    if (!answer) {
        FUZZ_CHECK(!answer.error().empty());
        return 0;
    }
    check_values(*answer);
    (void)wallet::index_batch_answers(*answer);
    auto result = wallet::parse_rpc_answer(*answer);
    if (!result) return 0;
    if (auto strings = wallet::strings_from_json(*result)) {
        for (const auto& s : *strings) FUZZ_CHECK(s.size() <= size);
    }
    if (auto utxos = wallet::node_utxos_from_json(*result)) {
        FUZZ_CHECK(utxos->size() <= size);
    }
    (void)wallet::tx_info_from_raw(chain::Network::Testnet, *result, viewing_key());
    return 0;
}
