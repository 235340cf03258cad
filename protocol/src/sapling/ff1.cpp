#include "protocol/src/sapling/ff1.hpp"

#include <openssl/evp.h>

#include <cstdlib>
#include <cstring>

#include "platform/src/secret.hpp"

namespace protocol::sapling {

namespace {

constexpr int N = 88;       // numerals
constexpr int U = N / 2;    // 44
constexpr int V = N - U;    // 44
constexpr int B = 6;        // bytes of NUM(B half): ceil(44 / 8)
constexpr std::uint64_t HALF_MASK = (std::uint64_t{1} << U) - 1;

// The 44-bit halves as integers: numeral 0 is the most significant bit.
std::uint64_t half_value(const std::array<bool, N>& bits, int from)
{
    std::uint64_t v = 0;
    for (int i = 0; i < U; ++i) v = (v << 1) | (bits[from + i] ? 1 : 0);
    return v;
}

}  // namespace

struct Ff1Aes256::Cipher {
    EVP_CIPHER_CTX* ctx = nullptr;
    std::array<std::uint8_t, 16> p_block{};  // AES_K(P), the first CBC-MAC block

    void aes(const std::uint8_t in[16], std::uint8_t out[16]) const
    {
        int len = 0;
        if (EVP_EncryptUpdate(ctx, out, &len, in, 16) != 1 || len != 16) std::abort();
    }

    // The round function: CBC-MAC of P || Q, Q = 0^9 || i || NUM(B) in 6 bytes;
    // the first 12 bytes of the MAC as a big-endian integer, reduced mod 2^44.
    std::uint64_t round(int i, std::uint64_t b) const
    {
        std::uint8_t q[16] = {};
        q[9] = static_cast<std::uint8_t>(i);
        for (int k = 0; k < B; ++k) q[15 - k] = static_cast<std::uint8_t>(b >> (8 * k));
        for (int k = 0; k < 16; ++k) q[k] ^= p_block[k];
        std::uint8_t r[16];
        aes(q, r);
        // y = NUM(R[0..12]) mod 2^44 only needs the last 44 bits of those 12 bytes.
        std::uint64_t y = 0;
        for (int k = 4; k < 12; ++k) y = (y << 8) | r[k];
        platform::wipe(q, sizeof q);
        platform::wipe(r, sizeof r);
        return y & HALF_MASK;
    }
};

Ff1Aes256::Ff1Aes256(const std::array<std::uint8_t, 32>& key) : m_cipher(std::make_unique<Cipher>())
{
    m_cipher->ctx = EVP_CIPHER_CTX_new();
    if (!m_cipher->ctx || EVP_EncryptInit_ex(m_cipher->ctx, EVP_aes_256_ecb(), nullptr, key.data(), nullptr) != 1)
        std::abort();
    EVP_CIPHER_CTX_set_padding(m_cipher->ctx, 0);
    // P = [1, 2, 1] || radix (3 bytes) || 10 || u mod 256 || n (4 bytes) || t (4 bytes)
    const std::uint8_t p[16] = {1, 2, 1, 0, 0, 2, 10, static_cast<std::uint8_t>(U), 0, 0, 0, static_cast<std::uint8_t>(N), 0, 0, 0, 0};
    m_cipher->aes(p, m_cipher->p_block.data());
}

Ff1Aes256::~Ff1Aes256()
{
    if (m_cipher) {
        EVP_CIPHER_CTX_free(m_cipher->ctx);
        platform::wipe(m_cipher->p_block.data(), m_cipher->p_block.size());
    }
}

Ff1Aes256::Ff1Aes256(Ff1Aes256&&) noexcept = default;
Ff1Aes256& Ff1Aes256::operator=(Ff1Aes256&&) noexcept = default;

namespace {

std::array<bool, N> to_bits(const Ff1Aes256::Block88& in)
{
    std::array<bool, N> bits{};
    for (int i = 0; i < N; ++i) bits[i] = (in[i / 8] >> (i % 8)) & 1;
    return bits;
}

Ff1Aes256::Block88 from_halves(std::uint64_t a, std::uint64_t b)
{
    Ff1Aes256::Block88 out{};
    for (int i = 0; i < U; ++i) {
        if ((a >> (U - 1 - i)) & 1) out[i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
        if ((b >> (V - 1 - i)) & 1) out[(U + i) / 8] |= static_cast<std::uint8_t>(1u << ((U + i) % 8));
    }
    return out;
}

}  // namespace

Ff1Aes256::Block88 Ff1Aes256::encrypt(const Block88& in) const
{
    const auto bits = to_bits(in);
    std::uint64_t a = half_value(bits, 0);
    std::uint64_t b = half_value(bits, U);
    for (int i = 0; i < 10; ++i) {
        const std::uint64_t c = (a + m_cipher->round(i, b)) & HALF_MASK;
        a = b;
        b = c;
    }
    return from_halves(a, b);
}

Ff1Aes256::Block88 Ff1Aes256::decrypt(const Block88& in) const
{
    const auto bits = to_bits(in);
    std::uint64_t a = half_value(bits, 0);
    std::uint64_t b = half_value(bits, U);
    for (int i = 9; i >= 0; --i) {
        const std::uint64_t c = (b - m_cipher->round(i, a)) & HALF_MASK;
        b = a;
        a = c;
    }
    return from_halves(a, b);
}

}  // namespace protocol::sapling
