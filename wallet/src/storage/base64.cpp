/*
 * Turns bytes into Base64 text and back through libsodium, sizing each buffer beforehand and
 * trimming it to the real length afterwards.
 */
#include "wallet/src/storage/base64.hpp"

#include <sodium.h>

namespace wallet {

std::string base64_encode(std::span<const std::uint8_t> bytes)
{
    const std::size_t size = sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    std::string out(size, '\0');
    sodium_bin2base64(out.data(), size, bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(size - 1);  // the encoder's terminating zero
    return out;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text)
{
    // Canonical padded Base64 always comes in whole groups of four.
    if (text.size() % 4 != 0) return std::nullopt;
    if (text.empty()) return std::vector<std::uint8_t>{};
    std::vector<std::uint8_t> out(text.size() / 4 * 3);
    std::size_t length = 0;
    // With no end pointer passed, libsodium fails on leftover characters instead of stopping at
    // them. 24 characters ending in "==" fill 16 of the 18 bytes reserved.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    out.resize(length);
    return out;
}

}  // namespace wallet
