#pragma once
// BIP-32 derivation of secp256k1 secret keys (libsecp256k1), secret keys
// only: the wallet always holds the seed when it derives.

#include <array>
#include <cstdint>
#include <expected>
#include <span>

#include "platform/src/secret.hpp"
#include "protocol/src/ecdsa/secp256k1.hpp"
#include "wallet/src/error.hpp"

namespace wallet {

inline constexpr std::uint32_t BIP32_HARDENED = 0x80000000u;

// A secret key with its chain code: bytes 0..31 the key, 32..63 the code.
struct ExtendedSecretKey {
    platform::SecretBytes bytes{64};

    std::span<const std::uint8_t, 32> key() const { return std::span<const std::uint8_t, 32>(bytes.data(), 32); }
    std::span<const std::uint8_t, 32> chain_code() const
    {
        return std::span<const std::uint8_t, 32>(bytes.data() + 32, 32);
    }
};

// A context for secret-key work, randomised against side channels.
using Secp256k1Context = protocol::secp256k1::Context;

// Master key: HMAC-SHA512 keyed "Bitcoin seed" over the seed. An invalid
// key gives Internal "bip32: cryptographic error".
[[nodiscard]] std::expected<ExtendedSecretKey, WalletError> bip32_master(std::span<const std::uint8_t> seed);

// One child step; indexes from BIP32_HARDENED up are hardened. An invalid
// child gives Internal "bip32: cryptographic error".
[[nodiscard]] std::expected<ExtendedSecretKey, WalletError> bip32_child(const Secp256k1Context& ctx,
                                                                        const ExtendedSecretKey& parent,
                                                                        std::uint32_t index);

// The master key followed by each step of path.
[[nodiscard]] std::expected<ExtendedSecretKey, WalletError> bip32_derive(std::span<const std::uint8_t> seed,
                                                                         std::span<const std::uint32_t> path);

// The compressed public key of a valid secret key; none for an invalid one.
[[nodiscard]] std::expected<std::array<std::uint8_t, 33>, WalletError> compressed_public_key(
    const Secp256k1Context& ctx, std::span<const std::uint8_t> secret);

}  // namespace wallet
