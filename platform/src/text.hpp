#pragma once
// UTF-8 helpers shared by every reader of user text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Unicode White_Space: the separators Zs, Zl, Zp and the controls U+0009 to
// U+000D and U+0085.
bool is_unicode_whitespace(char32_t cp) noexcept;

// Removes Unicode white space from both ends. Invalid UTF-8 is left in place
// (it is not white space).
std::string_view trim_unicode_whitespace(std::string_view text) noexcept;

// Decodes one code point at text[pos]; advances pos. None on invalid UTF-8
// (pos is then advanced by one byte).
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& pos) noexcept;

// Valid UTF-8 is returned as it is; each invalid sequence becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes) noexcept;

}  // namespace platform
