#pragma once
// Helpers shared by the G1 and G2 encodings (internal to bls12_381/).

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "protocol/src/bls12_381/fp2.hpp"

namespace protocol::bls12_381::detail {

inline constexpr std::uint8_t FLAG_COMPRESSED = 0x80;
inline constexpr std::uint8_t FLAG_INFINITY = 0x40;
inline constexpr std::uint8_t FLAG_LARGEST = 0x20;
inline constexpr std::uint8_t FLAG_MASK = 0xe0;

// Fq from 48 big-endian bytes, refusing values >= p; flag bits of the first
// byte are cleared first when strip_flags is set.
std::optional<Fq> fq_from_be(const std::uint8_t* bytes, bool strip_flags);
void fq_to_be(const Fq& a, std::uint8_t* out);
// Fq2 as c1 then c0.
std::optional<Fq2> fq2_from_be(const std::uint8_t* bytes, bool strip_flags);
void fq2_to_be(const Fq2& a, std::uint8_t* out);

// Fq from a big-endian hexadecimal constant of 96 digits.
Fq fq_from_hex(std::string_view hex);

// Checks the flag rules of an encoding. For the identity every byte other than
// the flags must be zero. Returns the error text, or empty when the flags are sound.
std::string_view check_flags(std::span<const std::uint8_t> bytes, bool compressed);

}  // namespace protocol::bls12_381::detail
