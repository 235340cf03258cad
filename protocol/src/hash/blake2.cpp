#include "protocol/src/hash/blake2.hpp"

#include <blake2.h>
#include <sodium.h>

#include <cstdlib>
#include <cstring>

namespace protocol::hash {

namespace {

std::array<std::uint8_t, 16> personal16(std::string_view personal)
{
    std::array<std::uint8_t, 16> p{};
    std::memcpy(p.data(), personal.data(), std::min<std::size_t>(personal.size(), 16));
    return p;
}

crypto_generichash_blake2b_state* b2b(std::array<std::uint8_t, 384>& s)
{
    static_assert(sizeof(crypto_generichash_blake2b_state) <= 384);
    return reinterpret_cast<crypto_generichash_blake2b_state*>(s.data());
}

blake2s_state* b2s(std::array<std::uint8_t, 256>& s)
{
    static_assert(sizeof(blake2s_state) <= 256);
    return reinterpret_cast<blake2s_state*>(s.data());
}

}  // namespace

Blake2bPersonal::Blake2bPersonal(std::string_view personal, std::size_t out_len) : m_out_len(out_len)
{
    const auto p = personal16(personal);
    // Fails only for an output length outside 1..64: a bug of the caller.
    if (crypto_generichash_blake2b_init_salt_personal(b2b(m_state), nullptr, 0, out_len, nullptr, p.data()) != 0)
        std::abort();
}

Blake2bPersonal& Blake2bPersonal::update(std::span<const std::uint8_t> data)
{
    crypto_generichash_blake2b_update(b2b(m_state), data.data(), data.size());
    return *this;
}

void Blake2bPersonal::finish(std::span<std::uint8_t> out)
{
    if (out.size() != m_out_len) std::abort();
    crypto_generichash_blake2b_final(b2b(m_state), out.data(), out.size());
    sodium_memzero(m_state.data(), m_state.size());
}

void blake2b_personal(std::string_view personal, std::span<const std::uint8_t> data, std::span<std::uint8_t> out)
{
    Blake2bPersonal h(personal, out.size());
    h.update(data);
    h.finish(out);
}

Blake2sPersonal::Blake2sPersonal(std::string_view personal)
{
    blake2s_param param{};
    param.digest_length = 32;
    param.fanout = 1;
    param.depth = 1;
    std::memcpy(param.personal, personal.data(), std::min<std::size_t>(personal.size(), sizeof param.personal));
    if (blake2s_init_param(b2s(m_state), &param) != 0) std::abort();
}

Blake2sPersonal& Blake2sPersonal::update(std::span<const std::uint8_t> data)
{
    blake2s_update(b2s(m_state), data.data(), data.size());
    return *this;
}

std::array<std::uint8_t, 32> Blake2sPersonal::finish()
{
    std::array<std::uint8_t, 32> out;
    blake2s_final(b2s(m_state), out.data(), out.size());
    sodium_memzero(m_state.data(), m_state.size());
    return out;
}

std::array<std::uint8_t, 32> blake2s256_personal(std::string_view personal, std::span<const std::uint8_t> data)
{
    Blake2sPersonal h(personal);
    h.update(data);
    return h.finish();
}

std::array<std::uint8_t, 64> blake2b512(std::span<const std::uint8_t> data)
{
    std::array<std::uint8_t, 64> out;
    crypto_generichash_blake2b(out.data(), out.size(), data.data(), data.size(), nullptr, 0);
    return out;
}

}  // namespace protocol::hash
