#pragma once
// Readers of the lists in node answers, on already parsed JSON values. They
// stop at the first bad element and return its message (without a position,
// since a parsed value has none).

#include <expected>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "wallet/src/records/node_utxo.hpp"

namespace wallet {

// Every element must be a JSON string; the list keeps the array's order.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> strings_from_json(const nlohmann::json& elements);

// Every element is a NodeUtxo: an object by member name, or an array of
// exactly its six member values in member order.
[[nodiscard]] std::expected<std::vector<NodeUtxo>, std::string> node_utxos_from_json(const nlohmann::json& elements);

// One NodeUtxo from a parsed value, by the same rules.
[[nodiscard]] std::expected<NodeUtxo, std::string> node_utxo_from_json(const nlohmann::json& value);

// How a JSON reader names a value it did not expect: "string \"x\"",
// "integer `5`", "floating point `1.5`", "boolean `true`", "null",
// "sequence", "map".
[[nodiscard]] std::string json_value_description(const nlohmann::json& value);

}  // namespace wallet
