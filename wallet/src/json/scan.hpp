#pragma once
// Byte scans shared by the reader and the writer, eight bytes at a time.
// They look at public text structure only (quotation marks, reverse solidi,
// control and high bytes), so their timing may depend on the data.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace wallet::json {

// The index of the first '"', '\\' or control byte (below 0x20) at or after
// `from`, or the size.
inline std::size_t next_special_var(std::string_view text, std::size_t from) noexcept
{
    constexpr std::uint64_t ONES = 0x0101010101010101ULL;
    constexpr std::uint64_t HIGHS = 0x8080808080808080ULL;
    std::size_t i = from;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t x;
        std::memcpy(&x, text.data() + i, 8);
        const std::uint64_t quote = x ^ (ONES * '"');
        const std::uint64_t backslash = x ^ (ONES * '\\');
        // Exact as to whether any byte of the word hits; the byte loop below
        // finds which.
        const std::uint64_t hits =
            (((x - ONES * 0x20) & ~x) | ((quote - ONES) & ~quote) | ((backslash - ONES) & ~backslash)) & HIGHS;
        if (hits != 0) break;
    }
    for (; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\' || c < 0x20) return i;
    }
    return text.size();
}

// Whether any byte is 0x80 or above (not plain ASCII).
inline bool has_high_byte_var(std::string_view text) noexcept
{
    std::uint64_t any = 0;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t x;
        std::memcpy(&x, text.data() + i, 8);
        any |= x;
    }
    for (; i < text.size(); ++i) any |= static_cast<unsigned char>(text[i]);
    return (any & 0x8080808080808080ULL) != 0;
}

}  // namespace wallet::json
