#pragma once
// The checked recipient of a send: a transparent address, or a Sapling
// address with the memo field its output will carry.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "chain_protocol/src/value/network.hpp"
#include "wallet/src/error.hpp"

namespace wallet {

struct Recipient {
    enum class Kind : std::uint8_t { Transparent, Sapling };

    Kind kind = Kind::Transparent;
    std::string address;   // trimmed text, of the wallet's network
    std::string memo_hex;  // Sapling only: the 512-byte field as 1024 lowercase hex digits

    bool is_sapling() const noexcept { return kind == Kind::Sapling; }
    bool operator==(const Recipient&) const = default;
};

// Checks the address (trimmed of Unicode white space) and the memo, which is
// used as given. A Sapling address of the network takes a memo of at most
// 512 bytes of UTF-8 (none or empty: the empty memo); anything else is read
// as a transparent address, whose refusal is returned unchanged, and takes
// no memo.
[[nodiscard]] std::expected<Recipient, WalletError> parse_recipient(chain::Network network, std::string_view address,
                                                                    std::optional<std::string_view> memo);

}  // namespace wallet
