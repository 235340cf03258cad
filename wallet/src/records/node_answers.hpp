#pragma once
// Readers of the lists in node answers. They read with the strict reader and
// stop at the first bad element, giving its message without a position.

#include <expected>
#include <string>
#include <vector>

#include "wallet/src/json/value.hpp"
#include "wallet/src/records/node_utxo.hpp"

namespace wallet {

// Every element must be a JSON string; the list keeps the array's order.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> strings_from_json(const json::Value& elements);

// Every element is a NodeUtxo: an object by member name, or an array of
// exactly its six member values in member order.
[[nodiscard]] std::expected<std::vector<NodeUtxo>, std::string> node_utxos_from_json(const json::Value& elements);

}  // namespace wallet
