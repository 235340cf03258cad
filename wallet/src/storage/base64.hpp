#pragma once
// Base64 with the standard alphabet and "=" padding (libsodium, constant
// time). Decoding is strict: the padding must be present and canonical,
// unused trailing bits must be zero, and nothing else may appear.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace wallet {

std::string base64_encode(std::span<const std::uint8_t> bytes);
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace wallet
