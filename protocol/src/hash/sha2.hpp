#pragma once
// SHA-256, double SHA-256, RIPEMD-160 and HASH160 (OpenSSL).

#include <array>
#include <cstdint>
#include <span>

namespace protocol::hash {

std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> data);
std::array<std::uint8_t, 32> sha256d(std::span<const std::uint8_t> data);
std::array<std::uint8_t, 20> ripemd160(std::span<const std::uint8_t> data);
// RIPEMD-160 of SHA-256: the hash inside P2PKH and P2SH addresses.
std::array<std::uint8_t, 20> hash160(std::span<const std::uint8_t> data);

}  // namespace protocol::hash
