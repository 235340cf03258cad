#pragma once
// Byte scans shared by the reader and the writer, sixteen bytes at a time
// (SSE2, which every x86-64 processor has) or eight elsewhere. They look at
// public text structure only (quotation marks, reverse solidi, control and
// high bytes), so their timing may depend on the data.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace wallet::json {

// The index of the first '"', '\\' or control byte (below 0x20) at or after
// `from`, or the size.
inline std::size_t next_special_var(std::string_view text, std::size_t from) noexcept
{
    constexpr std::uint64_t ONES = 0x0101010101010101ULL;
    constexpr std::uint64_t HIGHS = 0x8080808080808080ULL;
    std::size_t i = from;
#if defined(__SSE2__)
    for (; i + 16 <= text.size(); i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        // Control bytes are those that the unsigned minimum with 0x1f leaves unchanged.
        const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(0x1f)), x);
        const __m128i quote = _mm_cmpeq_epi8(x, _mm_set1_epi8('"'));
        const __m128i backslash = _mm_cmpeq_epi8(x, _mm_set1_epi8('\\'));
        const auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(control, _mm_or_si128(quote, backslash))));
        if (hits != 0) return i + static_cast<std::size_t>(__builtin_ctz(hits));
    }
#endif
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
#if defined(__SSE2__)
    __m128i highs = _mm_setzero_si128();
    for (; i + 16 <= text.size(); i += 16)
        highs = _mm_or_si128(highs, _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i)));
    if (_mm_movemask_epi8(highs) != 0) any = 0x80;
#endif
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t x;
        std::memcpy(&x, text.data() + i, 8);
        any |= x;
    }
    for (; i < text.size(); ++i) any |= static_cast<unsigned char>(text[i]);
    return (any & 0x8080808080808080ULL) != 0;
}

}  // namespace wallet::json
