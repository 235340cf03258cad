#include "wallet/src/rpc/raw_transaction.hpp"

#include <cstdint>
#include <limits>
#include <optional>

#include "chain_protocol/src/value/txid.hpp"
#include "protocol/src/transaction/transaction.hpp"
#include "wallet/src/sapling/block_parse.hpp"
#include "wallet/src/sapling/tx_info.hpp"

namespace wallet {

namespace {

// A JSON integer that fits a signed 64-bit number; none for anything else.
std::optional<std::int64_t> json_i64(const nlohmann::json& value)
{
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(v);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    return std::nullopt;
}

}  // namespace

std::expected<TxInfo, WalletError> tx_info_from_raw(chain::Network network, const nlohmann::json& answer,
                                                    const protocol::sapling::DiversifiableFullViewingKey& key)
{
    const auto no_hex = [] { return std::unexpected(WalletError::internal("getrawtransaction without hex")); };
    if (!answer.is_object()) return no_hex();
    const auto hex = answer.find("hex");
    if (hex == answer.end() || !hex->is_string()) return no_hex();
    auto bytes = chain::from_hex(hex->get_ref<const std::string&>());
    if (!bytes) return no_hex();
    auto read = protocol::tx::read_transaction(*bytes, chain::ConsensusBranch::Nu6);
    if (!read) return std::unexpected(tx_parse_error(read.error()));

    std::optional<std::uint32_t> height;
    if (const auto h = answer.find("height"); h != answer.end()) {
        if (auto v = json_i64(*h); v && *v > 0) height = static_cast<std::uint32_t>(*v);
    }
    std::optional<std::int64_t> time;
    if (const auto t = answer.find("blocktime"); t != answer.end()) {
        time = json_i64(*t);
    } else if (const auto t2 = answer.find("time"); t2 != answer.end()) {
        time = json_i64(*t2);
    }
    return tx_info_from(network, *read, height, time, key);
}

}  // namespace wallet
