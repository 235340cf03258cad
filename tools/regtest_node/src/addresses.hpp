#pragma once
// The regression-test chain's address texts: transparent P2PKH and P2SH
// (Base58Check with this chain's prefixes) and Sapling payment addresses.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/src/sapling/keys.hpp"

namespace regtest {

// The output script an address text pays to; none for a text that is not a
// regression-test transparent address.
std::optional<std::vector<std::uint8_t>> transparent_address_script(std::string_view text);

// The address text of a P2PKH or P2SH script; none for other scripts.
std::optional<std::string> script_address_text(std::span<const std::uint8_t> script);

std::optional<protocol::sapling::PaymentAddress> sapling_address(std::string_view text);

}  // namespace regtest
