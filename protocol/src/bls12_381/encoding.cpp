#include "protocol/src/bls12_381/encoding.hpp"

#include <algorithm>
#include <cassert>

namespace protocol::bls12_381::detail {

std::optional<Fq> fq_from_be(const std::uint8_t* bytes, bool strip_flags)
{
    std::array<std::uint8_t, 48> buf;
    std::copy(bytes, bytes + 48, buf.begin());
    if (strip_flags) buf[0] &= static_cast<std::uint8_t>(~FLAG_MASK);
    return Fq::from_bytes_be(std::span<const std::uint8_t, 48>(buf));
}

void fq_to_be(const Fq& a, std::uint8_t* out)
{
    auto b = a.to_bytes_be();
    std::copy(b.begin(), b.end(), out);
}

Fq fq_from_hex(std::string_view hex)
{
    assert(hex.size() == 96);
    std::array<std::uint8_t, 48> buf{};
    auto nibble = [](char c) -> std::uint8_t {
        if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
        return static_cast<std::uint8_t>(c - 'a' + 10);
    };
    for (std::size_t i = 0; i < 48; ++i)
        buf[i] = static_cast<std::uint8_t>(nibble(hex[2 * i]) << 4 | nibble(hex[2 * i + 1]));
    auto v = Fq::from_bytes_be(std::span<const std::uint8_t, 48>(buf));
    assert(v.has_value());
    return *v;
}

std::string_view check_flags(std::span<const std::uint8_t> bytes, bool compressed)
{
    std::uint8_t flags = bytes[0] & FLAG_MASK;
    if (((flags & FLAG_COMPRESSED) != 0) != compressed)
        return compressed ? "point encoding lacks the compression flag" : "point encoding has the compression flag";
    if (flags & FLAG_INFINITY) {
        if (flags & FLAG_LARGEST) return "point at infinity with the sign flag";
        if ((bytes[0] & ~FLAG_MASK) != 0 || !std::all_of(bytes.begin() + 1, bytes.end(), [](auto b) { return b == 0; }))
            return "point at infinity with non-zero coordinates";
        return {};
    }
    if (!compressed && (flags & FLAG_LARGEST)) return "uncompressed point with the sign flag";
    return {};
}

}  // namespace protocol::bls12_381::detail
