#pragma once
// Readers of the lists in node answers. They read with the strict reader and
// stop at the first bad element, giving its message without a position.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "wallet/src/error.hpp"
#include "wallet/src/json/value.hpp"
#include "wallet/src/records/node_utxo.hpp"

namespace wallet {

// A number the node gave where a 32-bit one belongs (a height, a count):
// the number, or Internal "<what> out of range: <n>" when 32 bits do not
// hold it, never its low 32 bits.
[[nodiscard]] std::expected<std::uint32_t, WalletError> node_u32(std::uint64_t value, std::string_view what);

// Every element must be a JSON string; the list keeps the array's order.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> strings_from_json(const json::Value& elements);

// Every element is a NodeUtxo: an object by member name, or an array of
// exactly its six member values in member order.
[[nodiscard]] std::expected<std::vector<NodeUtxo>, std::string> node_utxos_from_json(const json::Value& elements);

}  // namespace wallet
