#pragma once
// ECDSA over secp256k1 through libsecp256k1: a blinded signing context, the
// compressed public key of a secret key, and DER signatures with a low S.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "protocol/src/error.hpp"

struct secp256k1_context_struct;

namespace protocol::secp256k1 {

// A libsecp256k1 context, blinded with fresh randomness; one per piece of work.
class Context {
public:
    Context();
    ~Context();
    Context(Context&&) noexcept;
    Context& operator=(Context&&) noexcept;
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    secp256k1_context_struct* get() const noexcept { return m_ctx; }

private:
    secp256k1_context_struct* m_ctx = nullptr;
};

using CompressedPubkey = std::array<std::uint8_t, 33>;

// Fails for a key that is not 32 bytes, is zero or is not below the group order.
[[nodiscard]] Result<CompressedPubkey> compressed_pubkey(const Context& ctx, std::span<const std::uint8_t> secret_key);

// The DER signature (RFC 6979 nonce, low S) of a 32-byte digest.
[[nodiscard]] Result<std::vector<std::uint8_t>> sign_der(const Context& ctx, std::span<const std::uint8_t, 32> digest,
                                                         std::span<const std::uint8_t> secret_key);

}  // namespace protocol::secp256k1
