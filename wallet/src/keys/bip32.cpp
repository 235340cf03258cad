/*
 * Turns a seed into a secp256k1 secret key by walking a path of child indexes. bip32_derive makes
 * the master key and feeds each result into bip32_child, stopping at the first error. Every step
 * runs HMAC-SHA512, whose 64-byte output is split into a key half and a chain code half. The chain
 * code keys the next step's HMAC.
 */
#include "wallet/src/keys/bip32.hpp"

#include <openssl/hmac.h>
#include <secp256k1.h>

#include <cstdlib>
#include <string_view>


namespace wallet {

namespace {

WalletError crypto_error() { return WalletError::internal("bip32: cryptographic error"); }

// HMAC-SHA512 into out (64 bytes).
void hmac_sha512(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data, std::uint8_t* out)
{
    unsigned int len = 0;
    if (!HMAC(EVP_sha512(), key.data(), static_cast<int>(key.size()), data.data(), data.size(), out, &len) ||
        len != 64)
        std::abort();  // only on allocation failure inside OpenSSL
}

}  // namespace

std::expected<ExtendedSecretKey, WalletError> bip32_master(std::span<const std::uint8_t> seed)
{
    static constexpr std::string_view KEY = "Bitcoin seed";
    ExtendedSecretKey master;
    hmac_sha512(std::span(reinterpret_cast<const std::uint8_t*>(KEY.data()), KEY.size()), seed, master.bytes.data());
    // Only the first 32 bytes are checked: the key must be neither zero nor at or above the group
    // order. The chain code may hold any value.
    if (!secp256k1_ec_seckey_verify(secp256k1_context_static, master.bytes.data())) return std::unexpected(crypto_error());
    return master;
}

std::expected<ExtendedSecretKey, WalletError> bip32_child(const Secp256k1Context& ctx, const ExtendedSecretKey& parent,
                                                          std::uint32_t index)
{
    // Data: 0x00 || key (hardened) or the compressed public key, then the
    // index big-endian: 37 bytes either way.
    platform::SecretBytes data(37);
    if (index & BIP32_HARDENED) {
        // The zero byte pads the 32-byte key to the 33 bytes of a compressed public key, whose own
        // first byte is 2 or 3, so the two forms cannot collide.
        data[0] = 0;
        for (std::size_t i = 0; i < 32; ++i) data[1 + i] = parent.key()[i];
    } else {
        auto pub = compressed_public_key(ctx, parent.key());
        if (!pub) return std::unexpected(pub.error());
        for (std::size_t i = 0; i < 33; ++i) data[i] = (*pub)[i];
    }
    // Hardened index 44 is 0x8000002C and gives the bytes 80 00 00 2C.
    data[33] = static_cast<std::uint8_t>(index >> 24);
    data[34] = static_cast<std::uint8_t>(index >> 16);
    data[35] = static_cast<std::uint8_t>(index >> 8);
    data[36] = static_cast<std::uint8_t>(index);

    ExtendedSecretKey child;
    // The right half of the output is already in place as the child's chain code. The left half
    // must be saved in tweak before the loop below overwrites it with the parent key, to which it
    // is then added in place.
    hmac_sha512(parent.chain_code(), data.span(), child.bytes.data());
    // child key = IL + parent key (mod n); fails when IL >= n or the sum is 0.
    platform::SecretBytes tweak(child.bytes.span().first(32));
    for (std::size_t i = 0; i < 32; ++i) child.bytes[i] = parent.key()[i];
    if (!secp256k1_ec_seckey_tweak_add(ctx.get(), child.bytes.data(), tweak.data())) return std::unexpected(crypto_error());
    return child;
}

std::expected<ExtendedSecretKey, WalletError> bip32_derive(std::span<const std::uint8_t> seed,
                                                           std::span<const std::uint32_t> path)
{
    auto key = bip32_master(seed);
    if (!key) return key;
    // One context serves every step. An empty path skips the loop and returns the master key.
    const Secp256k1Context ctx;
    for (auto index : path) {
        auto next = bip32_child(ctx, *key, index);
        if (!next) return next;
        key = std::move(next);
    }
    return key;
}

std::expected<std::array<std::uint8_t, 33>, WalletError> compressed_public_key(const Secp256k1Context& ctx,
                                                                              std::span<const std::uint8_t> secret)
{
    if (secret.size() != 32) return std::unexpected(WalletError::internal("secret key length"));
    auto pub = protocol::secp256k1::compressed_pubkey(ctx, secret);
    if (!pub) return std::unexpected(crypto_error());
    return *pub;
}

}  // namespace wallet
