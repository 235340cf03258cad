#pragma once
// A verbose getrawtransaction answer read into the wallet's history record.

#include <expected>

#include "chain_protocol/src/value/network.hpp"
#include "protocol/src/sapling/keys.hpp"
#include "protocol/src/transaction/transaction.hpp"
#include "wallet/src/error.hpp"
#include "wallet/src/json/value.hpp"
#include "wallet/src/records/sapling_records.hpp"

namespace wallet {

// The transaction of "hex" (read under the Nu6 branch), mined at "height"
// when that is an integer above 0, at the time of "blocktime", or of "time"
// when there is no "blocktime". Internal "getrawtransaction without hex",
// "tx parse: <reader's text>", or "getrawtransaction height out of range: "
// with the number when no 32-bit height holds it.
[[nodiscard]] std::expected<TxInfo, WalletError> tx_info_from_raw(
    chain::Network network, const json::Value& answer, const protocol::sapling::DiversifiableFullViewingKey& key);

// Only the transaction of "hex", with the same errors for it.
[[nodiscard]] std::expected<protocol::tx::ReadTx, WalletError> transaction_from_raw(const json::Value& answer);

}  // namespace wallet
