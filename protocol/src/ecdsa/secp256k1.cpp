/*
 * Wraps libsecp256k1 for deriving public keys and signing. A Context owns the library handle and
 * is randomised on construction; the free functions borrow it, check the key length themselves,
 * and turn the library's zero returns into errors.
 */
#include "protocol/src/ecdsa/secp256k1.hpp"

#include <secp256k1.h>

#include <cstdlib>

#include "platform/src/random.hpp"
#include "platform/src/secret.hpp"

namespace protocol::secp256k1 {

Context::Context() : m_ctx(secp256k1_context_create(SECP256K1_CONTEXT_NONE))
{
    if (!m_ctx) std::abort();
    std::array<std::uint8_t, 32> seed{};
    platform::random_bytes(seed);
    // Blinding strengthens the secret-key operations against side channels; it
    // fails only for a broken context of our own making.
    if (!secp256k1_context_randomize(m_ctx, seed.data())) std::abort();
    platform::wipe(seed.data(), seed.size());
}

Context::~Context()
{
    if (m_ctx) secp256k1_context_destroy(m_ctx);
}

// The source is left with null, which its destructor skips, so the handle is destroyed once.
Context::Context(Context&& other) noexcept : m_ctx(other.m_ctx) { other.m_ctx = nullptr; }

Context& Context::operator=(Context&& other) noexcept
{
    if (this != &other) {
        if (m_ctx) secp256k1_context_destroy(m_ctx);
        m_ctx = other.m_ctx;
        other.m_ctx = nullptr;
    }
    return *this;
}

Result<CompressedPubkey> compressed_pubkey(const Context& ctx, std::span<const std::uint8_t> secret_key)
{
    // The library takes a bare pointer and reads 32 bytes, so the length has to be checked first.
    if (secret_key.size() != 32) return fail("secret key must be 32 bytes");
    secp256k1_pubkey pub;
    if (!secp256k1_ec_pubkey_create(ctx.get(), &pub, secret_key.data())) return fail("invalid secret key");
    CompressedPubkey out{};
    // Capacity on the way in, bytes written on the way out.
    std::size_t len = out.size();
    secp256k1_ec_pubkey_serialize(ctx.get(), out.data(), &len, &pub, SECP256K1_EC_COMPRESSED);
    return out;
}

Result<std::vector<std::uint8_t>> sign_der(const Context& ctx, std::span<const std::uint8_t, 32> digest,
                                           std::span<const std::uint8_t> secret_key)
{
    if (secret_key.size() != 32) return fail("secret key must be 32 bytes");
    secp256k1_ecdsa_signature sig;
    // The null nonce function selects the library's default, RFC 6979, so the same key and digest
    // give the same signature.
    if (!secp256k1_ecdsa_sign(ctx.get(), &sig, digest.data(), secret_key.data(), nullptr, nullptr))
        return fail("invalid secret key");
    // libsecp256k1 signs with a low S already; normalising keeps that explicit.
    secp256k1_ecdsa_signature_normalize(ctx.get(), &sig, &sig);
    // The longest encoding: 2 header bytes plus two integers of 2 + 33 bytes each.
    std::vector<std::uint8_t> der(72);
    std::size_t len = der.size();
    if (!secp256k1_ecdsa_signature_serialize_der(ctx.get(), der.data(), &len, &sig))
        return fail("signature encoding failed");
    der.resize(len);
    return der;
}

}  // namespace protocol::secp256k1
