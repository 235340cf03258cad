/*
 * Converts between bytes and base 58 text, with an optional checksum of four bytes from a double
 * SHA-256. Both directions do long multiplication in a big-endian digit buffer: multiply by the
 * old base, add the next digit, carry leftwards. Leading zero bytes have no numeric weight, so
 * they are counted apart and mapped to leading '1' characters and back.
 */
#include "protocol/src/encoding/base58.hpp"

#include <array>

#include "protocol/src/hash/sha2.hpp"

namespace protocol::encoding {

namespace {

constexpr std::string_view ALPHABET = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

// The digit of c by scanning the whole alphabet, so that the time does not
// depend on which digit it is. -1 when c is not a digit.
int digit_of(char c) noexcept
{
    int found = -1;
    for (int i = 0; i < 58; ++i) {
        // mask is all ones when the characters are equal.
        const unsigned diff = static_cast<unsigned char>(ALPHABET[static_cast<std::size_t>(i)]) ^
                              static_cast<unsigned char>(c);
        // For equal characters diff - 1 wraps to all ones, so bit 8 is set and the mask becomes
        // -1. For a difference of 1 to 255 the result stays below 256 and the mask is 0.
        const int mask = -static_cast<int>(((diff - 1u) >> 8) & 1u);
        found = (found & ~mask) | (i & mask);
    }
    return found;
}

}  // namespace

std::string base58_encode(std::span<const std::uint8_t> bytes)
{
    std::size_t zeros = 0;
    while (zeros < bytes.size() && bytes[zeros] == 0) ++zeros;
    // log(256) / log(58) < 138 / 100.
    const std::size_t size = (bytes.size() - zeros) * 138 / 100 + 1;
    platform::SecretBytes b58(size);
    for (std::size_t i = zeros; i < bytes.size(); ++i) {
        unsigned carry = bytes[i];
        // Bytes 1, 0 are 256 = 4 * 58 + 24, giving digits 4 and 24, the text "5R". The pass covers
        // the full buffer however small the number still is.
        for (std::size_t j = size; j-- > 0;) {
            carry += 256u * b58[j];
            b58[j] = static_cast<std::uint8_t>(carry % 58);
            carry /= 58;
        }
    }
    std::size_t start = 0;
    while (start < size && b58[start] == 0) ++start;
    std::string out(zeros, '1');
    out.reserve(zeros + size - start);
    for (std::size_t j = start; j < size; ++j) out.push_back(ALPHABET[b58[j]]);
    return out;
}

std::optional<platform::SecretBytes> base58_decode(std::string_view text)
{
    // The work grows with the square of the length, so the limit is applied before anything else.
    if (text.size() > BASE58_MAX_TEXT) return std::nullopt;
    std::size_t ones = 0;
    while (ones < text.size() && text[ones] == '1') ++ones;
    // log(58) / log(256) < 733 / 1000.
    const std::size_t size = (text.size() - ones) * 733 / 1000 + 1;
    platform::SecretBytes b256(size);
    for (std::size_t i = ones; i < text.size(); ++i) {
        const int digit = digit_of(text[i]);
        if (digit < 0) return std::nullopt;
        unsigned carry = static_cast<unsigned>(digit);
        // The reverse step: "5R" gives 4 * 58 + 24 = 256, stored as bytes 1, 0.
        for (std::size_t j = size; j-- > 0;) {
            carry += 58u * b256[j];
            b256[j] = static_cast<std::uint8_t>(carry & 0xFF);
            carry >>= 8;
        }
    }
    std::size_t start = 0;
    while (start < size && b256[start] == 0) ++start;
    // The first `ones` bytes are never written and rely on the buffer starting out as zeros.
    platform::SecretBytes out(ones + size - start);
    for (std::size_t j = start; j < size; ++j) out[ones + j - start] = b256[j];
    return out;
}

std::string base58check_encode(std::span<const std::uint8_t> payload)
{
    platform::SecretBytes full(payload.size() + 4);
    for (std::size_t i = 0; i < payload.size(); ++i) full[i] = payload[i];
    const auto check = hash::sha256d(payload);
    for (std::size_t i = 0; i < 4; ++i) full[payload.size() + i] = check[i];
    return base58_encode(full.span());
}

Result<platform::SecretBytes> base58check_decode(std::string_view text)
{
    auto raw = base58_decode(text);
    if (!raw) return fail("invalid base58 text");
    // Without this check the unsigned subtraction below would wrap around.
    if (raw->size() < 4) return fail("base58check text too short");
    const std::size_t n = raw->size() - 4;
    const auto check = hash::sha256d(raw->span().first(n));
    // Compares the first four hash bytes with the last four decoded bytes; the payload is copied
    // out only if they match.
    if (!platform::ct_equal(std::span<const std::uint8_t>(check.data(), 4), raw->span().subspan(n)))
        return fail("invalid base58check checksum");
    platform::SecretBytes payload(raw->span().first(n));
    return payload;
}

}  // namespace protocol::encoding
