#pragma once
// The text form of a Sapling payment address: Bech32 (not Bech32m) of the 43
// raw bytes under a network's human-readable part.

#include <string>
#include <string_view>

#include "protocol/src/error.hpp"
#include "protocol/src/sapling/keys.hpp"

namespace protocol::sapling {

std::string encode_payment_address(std::string_view hrp, const PaymentAddress& address);

// Fails on a text that is not Bech32, another human-readable part, a payload
// other than 43 bytes, or bytes that are not a valid payment address.
Result<PaymentAddress> decode_payment_address(std::string_view hrp, std::string_view text);

}  // namespace protocol::sapling
