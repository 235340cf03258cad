#pragma once
// Transaction ids and block hashes: 32 bytes in hash order, written as 64
// lowercase hex digits of the bytes in reverse order.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace chain {

using Hash32 = std::array<std::uint8_t, 32>;

// The reversed lowercase hex text of a txid or block hash.
std::string txid_hex(std::span<const std::uint8_t, 32> bytes);

// The reverse of txid_hex: exactly 64 hex digits (either case). None otherwise.
std::optional<Hash32> txid_from_hex(std::string_view text);

struct TxId {
    Hash32 bytes{};

    std::string hex() const { return txid_hex(bytes); }
    // "TxId(\"<hex>\")"
    std::string debug() const { return "TxId(\"" + hex() + "\")"; }
    auto operator<=>(const TxId&) const = default;
};

// Plain lowercase hex in byte order, and its strict reverse (even length,
// hex digits of either case only).
std::string to_hex(std::span<const std::uint8_t> bytes);
std::optional<std::vector<std::uint8_t>> from_hex(std::string_view text);

}  // namespace chain
