#pragma once
// Bech32 (BIP-173) and Bech32m (BIP-350), without BIP-173's limit of 90
// characters: Sapling addresses on some networks and unified addresses are
// longer.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/src/error.hpp"

namespace protocol::encoding {

enum class Bech32Variant : std::uint8_t { Bech32, Bech32m };

// A decoded text: the human-readable part in lower case and the data part
// as 5-bit values, checksum removed.
struct Bech32Decoded {
    std::string hrp;
    std::vector<std::uint8_t> values;
    Bech32Variant variant;
};

// The human-readable part and 8-bit payload of a decoded text.
struct Bech32Bytes {
    std::string hrp;
    std::vector<std::uint8_t> bytes;
    Bech32Variant variant;
};

// Writes the lower-case text. hrp must be 1 or more characters from 33 to
// 126 and without upper case; values must be below 32.
std::string bech32_encode(std::string_view hrp, std::span<const std::uint8_t> values, Bech32Variant variant);

// Reads a text of either variant; upper case is accepted only for the whole
// text. Fails on mixed case, characters outside 33..126, a missing
// separator, an empty human-readable part, a data part under 6 characters,
// a character outside the data alphabet or a checksum of neither variant.
Result<Bech32Decoded> bech32_decode(std::string_view text);

// Regroups bits: from 8 to 5 with padding (encoding), 5 to 8 without
// (decoding, which fails on more than 4 padding bits or non-zero padding).
std::optional<std::vector<std::uint8_t>> convert_bits(std::span<const std::uint8_t> in, unsigned from, unsigned to,
                                                      bool pad);

std::string bech32_encode_bytes(std::string_view hrp, std::span<const std::uint8_t> bytes, Bech32Variant variant);
Result<Bech32Bytes> bech32_decode_bytes(std::string_view text);

}  // namespace protocol::encoding
