// Verbose getrawtransaction answers read into history records.

#include "wallet/src/rpc/raw_transaction.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/testdata.hpp"
#include "wallet/src/keys/sapling.hpp"

namespace wallet {
namespace {

nlohmann::json reference(std::size_t index)
{
    return nlohmann::json::parse(testsupport::read_testdata("chain/transactions.json")).at("transactions").at(index);
}

// The answer as the node client reads it.
json::Value as_value(const nlohmann::json& answer)
{
    return json::Value::parse(answer.dump()).value();
}

protocol::sapling::DiversifiableFullViewingKey key()
{
    const std::array<std::uint8_t, 64> seed{};
    return sapling_account_key(chain::Network::Mainnet, seed).viewing_key;
}

TEST(RawTransaction, RealTransactionsGiveTheirRecords)
{
    const auto k = key();
    for (const std::size_t i : {0u, 1u, 4u, 7u, 10u}) {
        const auto ref = reference(i);
        SCOPED_TRACE(ref.at("description").get<std::string>());
        nlohmann::json answer = {{"hex", ref.at("raw_hex")}, {"height", ref.at("block_height")}, {"blocktime", 77}};
        auto info = tx_info_from_raw(chain::Network::Mainnet, as_value(answer), k);
        ASSERT_TRUE(info.has_value()) << info.error().text();
        EXPECT_EQ(info->txid, ref.at("txid").get<std::string>());
        EXPECT_EQ(info->height, ref.at("block_height").get<std::uint32_t>());
        EXPECT_EQ(info->time, 77);
        EXPECT_EQ(info->coinbase, ref.at("is_coinbase").get<bool>());
        EXPECT_EQ(info->inputs.size(), info->coinbase ? 0u : ref.at("transparent_inputs").get<std::size_t>());
        EXPECT_EQ(info->outputs.size(), ref.at("transparent_outputs").get<std::size_t>());
        EXPECT_EQ(info->sapling_spends, ref.at("sapling_spends").get<std::uint32_t>());
        EXPECT_EQ(info->sapling_value_balance, ref.at("sapling_value_balance").get<std::int64_t>());
        EXPECT_TRUE(info->sent_to.empty());
        for (const auto& out : info->outputs) EXPECT_TRUE(out.second.has_value());
    }
}

TEST(RawTransaction, HeightAndTimeMembers)
{
    const auto k = key();
    const std::string hex = reference(10).at("raw_hex");
    struct Case {
        nlohmann::json extra;
        std::optional<std::uint32_t> height;
        std::optional<std::int64_t> time;
    };
    const std::vector<Case> cases = {
        {{{"height", 0}, {"time", 5}}, std::nullopt, 5},
        {nlohmann::json::object(), std::nullopt, std::nullopt},
        {{{"height", -3}}, std::nullopt, std::nullopt},
        {{{"height", 12.5}}, std::nullopt, std::nullopt},
        {{{"height", "12"}}, std::nullopt, std::nullopt},
        {{{"height", 4294967295LL}}, 4294967295u, std::nullopt},
        {{{"blocktime", 10}, {"time", 20}}, std::nullopt, 10},
        {{{"blocktime", nullptr}, {"time", 20}}, std::nullopt, std::nullopt},
        {{{"time", -20}}, std::nullopt, -20},
        {{{"time", 1.5}}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extra.dump());
        nlohmann::json answer = c.extra;
        answer["hex"] = hex;
        auto info = tx_info_from_raw(chain::Network::Mainnet, as_value(answer), k);
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->height, c.height);
        EXPECT_EQ(info->time, c.time);
    }
}

TEST(RawTransaction, BadAnswers)
{
    const auto k = key();
    const std::string hex = reference(10).at("raw_hex");
    struct Case {
        nlohmann::json answer;
        std::string error;
    };
    const std::vector<Case> cases = {
        {nlohmann::json::array({hex}), "getrawtransaction without hex"},
        {{{"hex", 5}}, "getrawtransaction without hex"},
        {{{"height", 5}}, "getrawtransaction without hex"},
        {{{"hex", hex + "0"}}, "getrawtransaction without hex"},
        {{{"hex", "zz" + hex}}, "getrawtransaction without hex"},
        {{{"hex", hex + "00"}}, "tx parse: "},
        {{{"hex", hex.substr(0, hex.size() - 2)}}, "tx parse: "},
        {{{"hex", ""}}, "tx parse: "},
        // A height beyond 32 bits is the node's error, never a cut number.
        {{{"hex", hex}, {"height", 4294967297LL}}, "getrawtransaction height out of range: 4294967297"},
        {{{"hex", hex}, {"height", 18446744073709551615ULL}},
         "getrawtransaction height out of range: 18446744073709551615"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer.dump().substr(0, 40));
        auto info = tx_info_from_raw(chain::Network::Mainnet, as_value(c.answer), k);
        ASSERT_FALSE(info.has_value());
        EXPECT_EQ(info.error().kind(), WalletErrorKind::Internal);
        EXPECT_EQ(info.error().text().substr(0, c.error.size()), c.error);
    }
}

}  // namespace
}  // namespace wallet
