#pragma once
// The BLAKE2b-based pseudo-random functions of Sapling.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>

namespace protocol::sapling {

// PRF^expand(sk, t) = BLAKE2b-512("Zcash_ExpandSeed", sk || t), where t is
// the concatenation of the given parts (a domain byte and its inputs).
std::array<std::uint8_t, 64> prf_expand(std::span<const std::uint8_t> sk,
                                        std::initializer_list<std::span<const std::uint8_t>> t);

// Domain-separation bytes of PRF^expand.
namespace expand {
inline constexpr std::uint8_t ASK = 0x00;
inline constexpr std::uint8_t NSK = 0x01;
inline constexpr std::uint8_t OVK = 0x02;
inline constexpr std::uint8_t RCM = 0x04;
inline constexpr std::uint8_t ESK = 0x05;
inline constexpr std::uint8_t MASTER_DK = 0x10;
inline constexpr std::uint8_t CHILD_HARDENED = 0x11;
inline constexpr std::uint8_t CHILD_NORMAL = 0x12;
inline constexpr std::uint8_t CHILD_ASK = 0x13;
inline constexpr std::uint8_t CHILD_NSK = 0x14;
inline constexpr std::uint8_t CHILD_OVK = 0x15;
inline constexpr std::uint8_t CHILD_DK = 0x16;
inline constexpr std::uint8_t INTERNAL_NSK = 0x17;
inline constexpr std::uint8_t INTERNAL_DK_OVK = 0x18;
}  // namespace expand

// PRF^ock(ovk, cv, cmu, epk) = BLAKE2b-256("Zcash_Derive_ock", ovk || cv || cmu || epk).
std::array<std::uint8_t, 32> prf_ock(const std::array<std::uint8_t, 32>& ovk, const std::array<std::uint8_t, 32>& cv,
                                     const std::array<std::uint8_t, 32>& cmu, const std::array<std::uint8_t, 32>& epk);

// KDF^Sapling(shared secret, epk) = BLAKE2b-256("Zcash_SaplingKDF", repr(shared) || repr(epk)).
std::array<std::uint8_t, 32> kdf_sapling(const std::array<std::uint8_t, 32>& shared_secret,
                                         const std::array<std::uint8_t, 32>& epk);

}  // namespace protocol::sapling
