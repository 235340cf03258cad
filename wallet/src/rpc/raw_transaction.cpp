/*
 * Reads the node's verbose answer for one transaction in two stages. transaction_from_raw turns
 * the "hex" member into a parsed transaction; tx_info_from_raw runs that first, then adds height
 * and time from the other members and passes everything to tx_info_from. An error from either
 * stage is returned at once.
 */
#include "wallet/src/rpc/raw_transaction.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "chain_protocol/src/value/txid.hpp"
#include "protocol/src/transaction/transaction.hpp"
#include "wallet/src/records/node_answers.hpp"
#include "wallet/src/sapling/block_parse.hpp"
#include "wallet/src/sapling/tx_info.hpp"

namespace wallet {

std::expected<protocol::tx::ReadTx, WalletError> transaction_from_raw(const json::Value& answer)
{
    const auto no_hex = [] { return std::unexpected(WalletError::internal("getrawtransaction without hex")); };
    const auto hex = answer.find("hex");
    if (!hex) return no_hex();
    // Hex never needs escapes; decoding one anyway costs a copy.
    std::optional<std::string> decoded;
    std::optional<std::string_view> text = hex->plain_string();
    // The text may now be a view into decoded, which is declared outside this branch so that it
    // lives until from_hex has run.
    if (!text && (decoded = hex->string())) text = *decoded;
    if (!text) return no_hex();
    auto bytes = chain::from_hex(*text);
    if (!bytes) return no_hex();
    auto read = protocol::tx::read_transaction(*bytes, chain::ConsensusBranch::Nu6);
    if (!read) return std::unexpected(tx_parse_error(read.error()));
    return std::move(*read);
}

std::expected<TxInfo, WalletError> tx_info_from_raw(chain::Network network, const json::Value& answer,
                                                    const protocol::sapling::DiversifiableFullViewingKey& key)
{
    auto read = transaction_from_raw(answer);
    if (!read) return std::unexpected(read.error());

    std::optional<std::uint32_t> height;
    if (const auto h = answer.find("height")) {
        // A height of 0, or one that is no non-negative integer, leaves height unset without an
        // error.
        if (auto v = h->non_negative_integer(); v && *v > 0) {
            auto fits = node_u32(*v, "getrawtransaction height");
            if (!fits) return std::unexpected(fits.error());
            height = *fits;
        }
    }
    std::optional<std::int64_t> time;
    if (const auto t = answer.find("blocktime")) {
        // The presence of "blocktime" decides, not its value: "time" is not consulted once
        // "blocktime" exists.
        time = t->integer();
    } else if (const auto t2 = answer.find("time")) {
        time = t2->integer();
    }
    return tx_info_from(network, *read, height, time, key);
}

}  // namespace wallet
