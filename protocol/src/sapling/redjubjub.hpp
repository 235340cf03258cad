#pragma once
// RedJubjub signatures: spend authorisation (base G^Sapling, with key
// randomisation) and binding signatures (base R^Sapling, the value-commitment
// randomness base).
//
//   H*(x) = BLAKE2b-512("Zcash_RedJubjubH", x) mod r_J
//   sign:   r = H*(T || vk || M) for 80 random bytes T; R = [r] B;
//           S = r + H*(R || vk || M) * sk; signature R || S
//   verify: [8] (-[S] B + R + [c] vk) = O, with R and vk canonical and S < r_J

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "protocol/src/field/fs.hpp"
#include "protocol/src/sapling/curve.hpp"

namespace protocol::sapling::redjubjub {

using Bytes32 = std::array<std::uint8_t, 32>;
using Signature = std::array<std::uint8_t, 64>;

enum class Base : std::uint8_t { SpendAuth, Binding };

Fs h_star(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b = {}, std::span<const std::uint8_t> c = {});

Bytes32 public_key(Base base, const Fs& sk);
Signature sign(Base base, const Fs& sk, std::span<const std::uint8_t> message);
[[nodiscard]] bool verify(Base base, const Bytes32& vk, std::span<const std::uint8_t> message, const Signature& sig);

// Spend-authorisation key randomisation: rsk = ask + alpha, rk = ak + [alpha] G.
Fs randomize_private(const Fs& ask, const Fs& alpha);
std::optional<Bytes32> randomize_public(const Bytes32& ak, const Fs& alpha);

}  // namespace protocol::sapling::redjubjub
