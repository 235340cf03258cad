#include "protocol/src/encoding/f4jumble.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "protocol/src/hash/blake2.hpp"

namespace protocol::encoding {

namespace {

constexpr std::size_t HASH_LEN = 64;

// H_i: BLAKE2b of the left length, personalised "UA_F4Jumble_H" || i || 0 || 0;
// its output is XORed into left.
void xor_h(std::uint8_t round, std::span<const std::uint8_t> right, std::span<std::uint8_t> left)
{
    std::array<char, 16> personal{'U', 'A', '_', 'F', '4', 'J', 'u', 'm', 'b', 'l', 'e', '_', 'H',
                                  static_cast<char>(round), 0, 0};
    std::array<std::uint8_t, HASH_LEN> h{};
    hash::blake2b_personal(std::string_view(personal.data(), personal.size()), right, std::span(h).first(left.size()));
    for (std::size_t i = 0; i < left.size(); ++i) left[i] ^= h[i];
}

// G_i: BLAKE2b-512 blocks personalised "UA_F4Jumble_G" || i || j (16-bit
// little-endian), concatenated to the right length and XORed into right.
void xor_g(std::uint8_t round, std::span<const std::uint8_t> left, std::span<std::uint8_t> right)
{
    const std::size_t blocks = (right.size() + HASH_LEN - 1) / HASH_LEN;
    std::array<std::uint8_t, HASH_LEN> h{};
    for (std::size_t j = 0; j < blocks; ++j) {
        std::array<char, 16> personal{'U', 'A', '_', 'F', '4', 'J', 'u', 'm', 'b', 'l', 'e', '_', 'G',
                                      static_cast<char>(round), static_cast<char>(j & 0xFF),
                                      static_cast<char>((j >> 8) & 0xFF)};
        hash::blake2b_personal(std::string_view(personal.data(), personal.size()), left, h);
        const std::size_t offset = j * HASH_LEN;
        const std::size_t n = std::min(HASH_LEN, right.size() - offset);
        for (std::size_t i = 0; i < n; ++i) right[offset + i] ^= h[i];
    }
}

Result<std::vector<std::uint8_t>> check_length(std::span<const std::uint8_t> in)
{
    if (in.size() < F4JUMBLE_MIN_LENGTH || in.size() > F4JUMBLE_MAX_LENGTH) return fail("f4jumble: invalid length");
    return std::vector<std::uint8_t>(in.begin(), in.end());
}

}  // namespace

Result<std::vector<std::uint8_t>> f4jumble(std::span<const std::uint8_t> message)
{
    auto out = check_length(message);
    if (!out) return out;
    const std::size_t left_len = std::min(HASH_LEN, out->size() / 2);
    std::span<std::uint8_t> a(out->data(), left_len);
    std::span<std::uint8_t> b(out->data() + left_len, out->size() - left_len);
    xor_g(0, a, b);  // x = b ^ G0(a)
    xor_h(0, b, a);  // y = a ^ H0(x)
    xor_g(1, a, b);  // d = x ^ G1(y)
    xor_h(1, b, a);  // c = y ^ H1(d)
    return out;
}

Result<std::vector<std::uint8_t>> f4jumble_inv(std::span<const std::uint8_t> jumbled)
{
    auto out = check_length(jumbled);
    if (!out) return out;
    const std::size_t left_len = std::min(HASH_LEN, out->size() / 2);
    std::span<std::uint8_t> c(out->data(), left_len);
    std::span<std::uint8_t> d(out->data() + left_len, out->size() - left_len);
    xor_h(1, d, c);  // y = c ^ H1(d)
    xor_g(1, c, d);  // x = d ^ G1(y)
    xor_h(0, d, c);  // a = y ^ H0(x)
    xor_g(0, c, d);  // b = x ^ G0(a)
    return out;
}

}  // namespace protocol::encoding
