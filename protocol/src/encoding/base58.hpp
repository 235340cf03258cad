#pragma once
// Base58 (Bitcoin alphabet) and Base58Check.
//
// The decoder may see WIF keys, so it works in time that depends on the
// length of the text and on where an invalid character sits, never on the
// value of the digits, and every intermediate buffer is wiped.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/src/secret.hpp"
#include "protocol/src/error.hpp"

namespace protocol::encoding {

// Texts longer than this are refused by the decoders: no payload the wallet
// reads comes near it, and decoding is quadratic in the length.
inline constexpr std::size_t BASE58_MAX_TEXT = 256;

std::string base58_encode(std::span<const std::uint8_t> bytes);

// None for a character outside the alphabet or a text longer than
// BASE58_MAX_TEXT. The empty text decodes to no bytes.
std::optional<platform::SecretBytes> base58_decode(std::string_view text);

// Base58 of the payload followed by the first 4 bytes of its double SHA-256.
std::string base58check_encode(std::span<const std::uint8_t> payload);

// The payload with the checksum removed (a version prefix stays in place).
Result<platform::SecretBytes> base58check_decode(std::string_view text);

}  // namespace protocol::encoding
