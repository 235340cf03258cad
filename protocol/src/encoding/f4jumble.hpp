#pragma once
// F4Jumble and its inverse (ZIP-316): the unkeyed four-round Feistel
// permutation applied to unified addresses and viewing keys before Bech32m.

#include <cstdint>
#include <span>
#include <vector>

#include "protocol/src/error.hpp"

namespace protocol::encoding {

inline constexpr std::size_t F4JUMBLE_MIN_LENGTH = 48;
inline constexpr std::size_t F4JUMBLE_MAX_LENGTH = 4194368;  // (2^16 + 1) * 64

// Both fail only for a length outside F4JUMBLE_MIN_LENGTH..F4JUMBLE_MAX_LENGTH.
Result<std::vector<std::uint8_t>> f4jumble(std::span<const std::uint8_t> message);
Result<std::vector<std::uint8_t>> f4jumble_inv(std::span<const std::uint8_t> jumbled);

}  // namespace protocol::encoding
