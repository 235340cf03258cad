#include "protocol/src/hash/sha2.hpp"

#include <openssl/evp.h>

#include <cstdlib>

namespace protocol::hash {

namespace {

template <std::size_t N>
std::array<std::uint8_t, N> digest(const EVP_MD* md, std::span<const std::uint8_t> data)
{
    std::array<std::uint8_t, N> out;
    unsigned int len = 0;
    // Fails only when OpenSSL lacks the algorithm: a broken installation.
    if (!md || EVP_Digest(data.data(), data.size(), out.data(), &len, md, nullptr) != 1 || len != N) std::abort();
    return out;
}

}  // namespace

std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> data)
{
    return digest<32>(EVP_sha256(), data);
}

std::array<std::uint8_t, 32> sha256d(std::span<const std::uint8_t> data)
{
    auto first = sha256(data);
    return sha256(first);
}

std::array<std::uint8_t, 20> ripemd160(std::span<const std::uint8_t> data)
{
    return digest<20>(EVP_ripemd160(), data);
}

std::array<std::uint8_t, 20> hash160(std::span<const std::uint8_t> data)
{
    auto inner = sha256(data);
    return ripemd160(inner);
}

}  // namespace protocol::hash
