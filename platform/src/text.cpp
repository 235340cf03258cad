/*
 * Decodes UTF-8 with utf8proc and builds trimming, validation and lossy conversion on one decoder,
 * next_code_point. Every call of it moves pos on by at least one byte, even over invalid input, so
 * the loops around it end. They check pos against the size first, as the decoder does not.
 */
#include "platform/src/text.hpp"

#include <utf8proc.h>

namespace platform {

bool is_unicode_whitespace(char32_t cp) noexcept
{
    if ((cp >= 0x09 && cp <= 0x0D) || cp == 0x85) return true;
    // Keeps the cast below from turning a huge value negative.
    if (cp > 0x10FFFF) return false;
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
    case UTF8PROC_CATEGORY_ZS:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP: return true;
    default: return false;
    }
}

std::optional<char32_t> next_code_point(std::string_view text, std::size_t& pos) noexcept
{
    utf8proc_int32_t cp = 0;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + pos),
                              static_cast<utf8proc_ssize_t>(text.size() - pos), &cp);
    if (n <= 0) {
        ++pos;
        return std::nullopt;
    }
    pos += static_cast<std::size_t>(n);
    return static_cast<char32_t>(cp);
}

std::string_view trim_unicode_whitespace(std::string_view text) noexcept
{
    // From the front.
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t pos = start;
        auto cp = next_code_point(text, pos);
        if (!cp || !is_unicode_whitespace(*cp)) break;
        start = pos;
    }
    // From the back: find the start of the last code point each time.
    std::size_t end = text.size();
    while (end > start) {
        // Steps back over continuation bytes (10xxxxxx), to four bytes at most: for U+3000, E3 80
        // 80, begin moves back two bytes to E3.
        std::size_t begin = end - 1;
        while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80 && end - begin < 4) --begin;
        std::size_t pos = begin;
        auto cp = next_code_point(text, pos);
        // A decode that stops short of end means stray bytes follow. In "a", space, 0x80 the space
        // decodes but ends one byte early, so nothing is trimmed.
        if (!cp || pos != end || !is_unicode_whitespace(*cp)) break;
        end = begin;
    }
    return text.substr(start, end - start);
}

bool is_valid_utf8(std::string_view bytes) noexcept
{
    std::size_t pos = 0;
    while (pos < bytes.size())
        if (!next_code_point(bytes, pos)) return false;
    return true;
}

std::string utf8_lossy(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t start = pos;
        if (next_code_point(bytes, pos)) {
            out.append(bytes.substr(start, pos - start));
        } else {
            // One replacement for each byte that fails to decode: a text ending in the cut-off E2
            // 82 gets two.
            out.append("\xEF\xBF\xBD");
        }
    }
    return out;
}

}  // namespace platform
