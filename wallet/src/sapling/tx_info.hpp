#pragma once
// History records of transactions read from blocks or from the node, and the
// text of a stored memo.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "chain_protocol/src/value/network.hpp"
#include "protocol/src/sapling/keys.hpp"
#include "protocol/src/transaction/transaction.hpp"
#include "wallet/src/records/sapling_records.hpp"

namespace wallet {

// The record of a transaction: its transparent inputs and outputs, its Sapling
// counts and value balance, and what the key's external outgoing viewing key
// shows was sent to others (non-zero values to addresses not the wallet's own
// in either scope).
TxInfo tx_info_from(chain::Network network, const protocol::tx::ReadTx& tx, std::optional<std::uint32_t> height,
                    std::optional<std::int64_t> time, const protocol::sapling::DiversifiableFullViewingKey& key);

// The text of a stored memo field; none for bad hex, more than 512 bytes, or
// a memo that is not text. An all-zero (or empty) field is the empty text.
std::optional<std::string> memo_from_hex(std::string_view hex);

}  // namespace wallet
