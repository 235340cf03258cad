#pragma once
// Amount texts typed by the user, with the wallet's error type.

#include <cstdint>
#include <expected>
#include <string_view>

#include "wallet/src/error.hpp"

namespace wallet {

// chain::parse_amount with its refusal as InvalidAmount carrying the trimmed text.
[[nodiscard]] std::expected<std::uint64_t, WalletError> parse_amount(std::string_view text);

}  // namespace wallet
