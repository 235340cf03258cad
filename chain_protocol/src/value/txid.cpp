#include "chain_protocol/src/value/txid.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace chain {

namespace {

constexpr char DIGITS[] = "0123456789abcdef";

// The value of a hex digit of either case, or a value with bit 8 set for
// any other character; without branches, so that long texts (raw blocks)
// decode at memory speed.
constexpr unsigned BAD_DIGIT = 0x100;

unsigned hex_value(char c) noexcept
{
    const auto u = static_cast<unsigned char>(c);
    const unsigned digit = u - unsigned{'0'};            // below 10 for '0'..'9' only
    const unsigned letter = (u | 0x20u) - unsigned{'a'};  // below 6 for 'a'..'f' and 'A'..'F' only
    const unsigned is_digit = 0u - static_cast<unsigned>(digit < 10);
    const unsigned is_letter = 0u - static_cast<unsigned>(letter < 6);
    return (digit & is_digit) | ((letter + 10) & is_letter) | (BAD_DIGIT & ~(is_digit | is_letter));
}

#if defined(__SSE2__)
// The bytes of 16 hex digits (SSE2, which every x86-64 processor has): the
// eight bytes in the low half of the result; any lane of `bad` that met a
// character other than a hex digit has all its bits set. Without branches,
// like hex_value.
__m128i decode_16_digits(__m128i text, __m128i& bad) noexcept
{
    const __m128i digit = _mm_sub_epi8(text, _mm_set1_epi8('0'));
    const __m128i letter = _mm_sub_epi8(_mm_or_si128(text, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    // Unsigned "at most": the minimum leaves the value unchanged.
    const __m128i is_digit = _mm_cmpeq_epi8(_mm_min_epu8(digit, _mm_set1_epi8(9)), digit);
    const __m128i is_letter = _mm_cmpeq_epi8(_mm_min_epu8(letter, _mm_set1_epi8(5)), letter);
    bad = _mm_or_si128(bad, _mm_andnot_si128(_mm_or_si128(is_digit, is_letter), _mm_set1_epi8(-1)));
    const __m128i value = _mm_or_si128(_mm_and_si128(is_digit, digit),
                                       _mm_and_si128(is_letter, _mm_add_epi8(letter, _mm_set1_epi8(10))));
    // Each 16-bit lane holds a pair, its first (high) digit in the low byte.
    const __m128i high = _mm_slli_epi16(_mm_and_si128(value, _mm_set1_epi16(0x00ff)), 4);
    const __m128i low = _mm_srli_epi16(value, 8);
    return _mm_packus_epi16(_mm_or_si128(high, low), _mm_setzero_si128());
}
#endif

}  // namespace

std::string to_hex(std::span<const std::uint8_t> bytes)
{
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out.push_back(DIGITS[b >> 4]);
        out.push_back(DIGITS[b & 15]);
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> from_hex(std::string_view text)
{
    if (text.size() % 2) return std::nullopt;
    std::vector<std::uint8_t> out(text.size() / 2);
    unsigned bad = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    __m128i bad_lanes = _mm_setzero_si128();
    for (; i + 16 <= out.size(); i += 16) {
        const auto* at = reinterpret_cast<const __m128i*>(text.data() + 2 * i);
        const __m128i first = decode_16_digits(_mm_loadu_si128(at), bad_lanes);
        const __m128i second = decode_16_digits(_mm_loadu_si128(at + 1), bad_lanes);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out.data() + i), _mm_unpacklo_epi64(first, second));
    }
    bad = static_cast<unsigned>(_mm_movemask_epi8(bad_lanes) != 0) * BAD_DIGIT;
#endif
    for (; i < out.size(); ++i) {
        const unsigned hi = hex_value(text[2 * i]);
        const unsigned lo = hex_value(text[2 * i + 1]);
        bad |= hi | lo;
        out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    if (bad & BAD_DIGIT) return std::nullopt;
    return out;
}

std::string txid_hex(std::span<const std::uint8_t, 32> bytes)
{
    std::string out;
    out.reserve(64);
    for (std::size_t i = 32; i-- > 0;) {
        out.push_back(DIGITS[bytes[i] >> 4]);
        out.push_back(DIGITS[bytes[i] & 15]);
    }
    return out;
}

std::optional<Hash32> txid_from_hex(std::string_view text)
{
    if (text.size() != 64) return std::nullopt;
    auto bytes = from_hex(text);
    if (!bytes) return std::nullopt;
    Hash32 out;
    for (std::size_t i = 0; i < 32; ++i) out[i] = (*bytes)[31 - i];
    return out;
}

}  // namespace chain
