/*
 * Pulls JSON values straight out of a text, one typed read at a time, without building a tree.
 * Callers drive it in document order: begin_seq or begin_map, then next_element or next_key with
 * colon and a read per member, then close_seq or close_map, and end after the outermost value.
 * These calls share the position m_index and the nesting budget m_remaining_depth. A failed read
 * returns a JsonError that carries line and column; the position may by then have moved into the
 * bad value, so a failed read cannot be retried as another type.
 */
#include "wallet/src/json/reader.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/src/text.hpp"
#include "wallet/src/json/scan.hpp"

namespace wallet::json {

namespace {

bool is_digit(char c) noexcept
{
    return c >= '0' && c <= '9';
}

// Encodes one code point in one to four bytes, the lead byte marking the length and the others
// carrying six bits apiece. For example 0x20AC gives E2 82 AC. Surrogates are not checked here;
// scan_string_body has to combine or reject them before calling.
void append_utf8(std::string& out, std::uint32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// A found string as messages show it: quoted, with quotation marks,
// reverse solidi and control characters escaped.
std::string quoted_for_message(std::string_view s)
{
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out = "\"";
    std::size_t pos = 0;
    while (pos < s.size()) {
        const std::size_t start = pos;
        auto cp = platform::next_code_point(s, pos);
        // A malformed sequence yields no code point and stands as U+FFFD, so the message itself
        // stays valid UTF-8. The continue statements below go on with the while loop, past the
        // general handling after the switch.
        const char32_t c = cp.value_or(0xFFFD);
        switch (c) {
        case '"': out += "\\\""; continue;
        case '\\': out += "\\\\"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        case 0: out += "\\0"; continue;
        default: break;
        }
        if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
            out += "\\u{";
            bool started = false;
            for (int shift = 28; shift >= 0; shift -= 4) {
                const unsigned nibble = (static_cast<std::uint32_t>(c) >> shift) & 0xF;
                if (nibble != 0 || started || shift == 0) {
                    out.push_back(HEX[nibble]);
                    started = true;
                }
            }
            out += "}";
        } else if (cp) {
            // A printable character is copied as its original bytes, from where it started to
            // where decoding stopped.
            out.append(s.substr(start, pos - start));
        } else {
            out += "\xEF\xBF\xBD";
        }
    }
    out += "\"";
    return out;
}

// A floating-point value as messages show it: the shortest digits that read
// back to it, never an exponent, and always a decimal point.
std::string describe_float(double value)
{
    // Fixed notation can be long: the largest double has 309 integer digits and the smallest
    // positive one 324 decimals, so 400 bytes leave room for either.
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    std::string text = ec == std::errc() ? std::string(buf, end) : std::string("0");
    // A whole number such as 5 comes out as "5.0", which keeps it apart from an integer in the
    // message. Infinities and NaN have no digits to extend and are left alone.
    if (std::isfinite(value) && text.find('.') == std::string::npos) text += ".0";
    return "floating point `" + text + "`";
}

}  // namespace

std::string JsonError::text() const
{
    if (line == 0) return message;
    return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::string missing_field(std::string_view name)
{
    return "missing field `" + std::string(name) + "`";
}

std::string duplicate_field(std::string_view name)
{
    return "duplicate field `" + std::string(name) + "`";
}

std::string invalid_length(std::size_t length, std::string_view expected)
{
    return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

// The wording follows the number of choices: none, one, two joined by "or", or a list after "one
// of". The variants are listed in the order the caller gives them.
std::string unknown_variant(std::string_view found, std::span<const std::string_view> variants)
{
    std::string out = "unknown variant `" + std::string(found) + "`, expected ";
    if (variants.empty()) return "unknown variant `" + std::string(found) + "`, there are no variants";
    if (variants.size() == 1) return out + "`" + std::string(variants[0]) + "`";
    if (variants.size() == 2)
        return out + "`" + std::string(variants[0]) + "` or `" + std::string(variants[1]) + "`";
    out += "one of ";
    for (std::size_t i = 0; i < variants.size(); ++i) {
        if (i) out += ", ";
        out += "`" + std::string(variants[i]) + "`";
    }
    return out;
}

std::string describe_integer(std::string_view digits)
{
    return "integer `" + std::string(digits) + "`";
}

namespace detail {
// Linear search in which the first of several equal names wins. A missing name gives
// members.size(), which is not a valid index, so the caller must compare before using the result.
std::size_t member_index_var(std::span<const Member> members, std::string_view name) noexcept
{
    for (std::size_t i = 0; i < members.size(); ++i)
        if (members[i].name == name) return i;
    return members.size();
}
}  // namespace detail

// Finds line and column by counting newlines from the start of the text, a cost paid just when an
// error is made. The index is a number of bytes, so columns count bytes and not characters, and
// index must not exceed the text's size. Right after a newline the column is 0.
JsonError Reader::position_error(std::string message, std::size_t index) const
{
    std::size_t start_of_line = 0;
    std::size_t line = 1;
    for (std::size_t i = 0; i < index; ++i) {
        if (m_text[i] == '\n') {
            ++line;
            start_of_line = i + 1;
        }
    }
    return JsonError{std::move(message), line, index - start_of_line};
}

// Blames the byte read last: with m_index bytes consumed, the column is that of the final one.
// Code that wants a bad byte named must therefore consume it before calling this, as parse_ident
// does.
JsonError Reader::error(std::string message) const
{
    return position_error(std::move(message), m_index);
}

// Blames the next byte, which is still unread. In "[1,x" with three bytes consumed the index
// becomes 4, the column of the x. At the end of the text there is no next byte, and the result
// equals that of error().
JsonError Reader::peek_error(std::string message) const
{
    return position_error(std::move(message), std::min(m_text.size(), m_index + 1));
}

// Gives an error made without a position the reader's current one. An error that already has a
// line keeps it, since that place is closer to the cause.
JsonError Reader::fix(JsonError e) const
{
    if (e.line != 0) return e;
    return error(std::move(e.message));
}

// Takes one nesting level from the budget. The level that would bring it to 0 is refused, so a
// budget of 3 allows two open containers. On refusal the count is restored, which means that
// leave() is owed after a successful enter() and not after a failed one.
Result<void> Reader::enter()
{
    if (--m_remaining_depth == 0) {
        ++m_remaining_depth;
        return std::unexpected(peek_error("recursion limit exceeded"));
    }
    return {};
}

// Matches the rest of a literal whose first letter the caller has already consumed. It does not
// look at what follows, so in "nullx" the x is left for the next call to reject.
Result<void> Reader::parse_ident(std::string_view rest)
{
    for (char expected : rest) {
        if (m_index >= m_text.size()) return std::unexpected(error("EOF while parsing a value"));
        const char c = m_text[m_index++];
        if (c != expected) return std::unexpected(error("expected ident"));
    }
    return {};
}

// The digits of an integer part: one "0", or a digit 1 to 9 and any digits.
// At least one byte remains.
Result<void> Reader::scan_integer_digits()
{
    const char lead = m_text[m_index++];
    if (lead == '0') {
        // A zero may not be followed by another digit, so "01" is refused at the 1, which is still
        // unread.
        if (auto p = peek(); p && is_digit(*p)) return std::unexpected(peek_error("invalid number"));
        return {};
    }
    if (lead < '1' || lead > '9') return std::unexpected(error("invalid number"));
    while (auto p = peek()) {
        if (!is_digit(*p)) break;
        eat();
    }
    return {};
}

// Reads one number by the JSON grammar and classifies it: a fraction or an exponent makes it a
// non-integer, even when its value is whole, as in 1.0 or 1e3. An integer is not converted here;
// callers convert n.digits themselves, which keeps the sign and the exact digits for range checks
// and messages. With evaluate false, value is left unset and the range of a float is not checked.
Result<Reader::Number> Reader::parse_number(bool evaluate)
{
    Number n;
    const std::size_t start = m_index;
    if (peek() == '-') {
        n.negative = true;
        eat();
    }
    if (m_index >= m_text.size()) return std::unexpected(error("EOF while parsing a value"));
    if (auto ok = scan_integer_digits(); !ok) return std::unexpected(std::move(ok.error()));
    const std::size_t integer_end = m_index;
    if (peek() == '.') {
        eat();
        std::size_t digits = 0;
        while (auto p = peek()) {
            if (!is_digit(*p)) break;
            eat();
            ++digits;
        }
        // A point needs at least one digit after it. The two messages tell a wrong byte, as in
        // "1.x", from a text that stops after the point.
        if (digits == 0) {
            if (peek()) return std::unexpected(peek_error("invalid number"));
            return std::unexpected(peek_error("EOF while parsing a value"));
        }
        n.is_integer = false;
    }
    if (auto p = peek(); p == 'e' || p == 'E') {
        eat();
        if (auto sign = peek(); sign == '+' || sign == '-') eat();
        if (m_index >= m_text.size()) return std::unexpected(error("EOF while parsing a value"));
        if (!is_digit(m_text[m_index++])) return std::unexpected(error("invalid number"));
        while (auto d = peek()) {
            if (!is_digit(*d)) break;
            eat();
        }
        n.is_integer = false;
    }
    n.digits = m_text.substr(start, m_index - start);
    if (n.is_integer && n.negative && integer_end - start == 2 && m_text[start + 1] == '0') {
        // "-0" is the floating-point negative zero, not an integer.
        n.is_integer = false;
    }
    if (!n.is_integer && evaluate) {
        // strtod needs a terminating zero, which a slice of the text does not have, hence the
        // copy. A number too large for a double, such as 1e999, comes back infinite and is
        // refused.
        const std::string lexeme(n.digits);
        n.value = std::strtod(lexeme.c_str(), nullptr);
        if (!std::isfinite(n.value)) return std::unexpected(error("number out of range"));
    }
    return n;
}

// Moves past a number without converting it, so an integer of any length and a float beyond the
// range of a double are both accepted here.
Result<void> Reader::skip_number()
{
    // The common forms in a quick pass; anything unusual is read again by
    // parse_number, which gives the error.
    const std::size_t start = m_index;
    std::size_t i = start;
    const std::size_t size = m_text.size();
    if (i < size && m_text[i] == '-') ++i;
    bool ok = i < size;
    if (ok && m_text[i] == '0') {
        ++i;
    } else if (ok && m_text[i] >= '1' && m_text[i] <= '9') {
        while (i < size && is_digit(m_text[i])) ++i;
    } else {
        ok = false;
    }
    if (ok && i < size && m_text[i] == '.') {
        // Remembers where the fraction's digits begin; if i has not moved beyond this point there
        // were none, and the quick pass gives up. The exponent below works the same way.
        const std::size_t digits = ++i;
        while (i < size && is_digit(m_text[i])) ++i;
        ok = i > digits;
    }
    if (ok && i < size && (m_text[i] == 'e' || m_text[i] == 'E')) {
        ++i;
        if (i < size && (m_text[i] == '+' || m_text[i] == '-')) ++i;
        const std::size_t digits = i;
        while (i < size && is_digit(m_text[i])) ++i;
        ok = i > digits;
    }
    // A digit still waiting here means a leading zero, as in "01": the quick pass stopped after
    // the 0. That is left to parse_number to report.
    if (ok && (i == size || !is_digit(m_text[i]))) {
        m_index = i;
        return {};
    }
    // The quick pass worked on its own index, and parse_number has to start at the number's first
    // byte so that its error gets the right position.
    m_index = start;
    if (auto n = parse_number(false); !n) return std::unexpected(std::move(n.error()));
    return {};
}

// For a non-integer the message shows n.value, so the number must come from a parse that evaluated
// it.
JsonError Reader::invalid_type_of_number(const Number& n, std::string_view expected) const
{
    const std::string found = n.is_integer ? describe_integer(n.digits) : describe_float(n.value);
    return error("invalid type: " + found + ", expected " + std::string(expected));
}

JsonError Reader::peek_invalid_type(std::string_view expected)
{
    std::string found;
    const char c = peek().value_or('\0');
    switch (c) {
    case 'n':
        eat();
        if (auto ok = parse_ident("ull"); !ok) return ok.error();
        found = "null";
        break;
    case 't':
        eat();
        if (auto ok = parse_ident("rue"); !ok) return ok.error();
        found = "boolean `true`";
        break;
    case 'f':
        eat();
        if (auto ok = parse_ident("alse"); !ok) return ok.error();
        found = "boolean `false`";
        break;
    case '"': {
        eat();
        auto s = parse_string_body();
        if (!s) return s.error();
        found = "string " + quoted_for_message(*s);
        break;
    }
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    default:
        if (c == '-' || is_digit(c)) {
            auto n = parse_number();
            if (!n) return n.error();
            return invalid_type_of_number(*n, expected);
        }
        return peek_error("expected value");
    }
    return error("invalid type: " + found + ", expected " + std::string(expected));
}

Result<std::uint32_t> Reader::parse_hex4()
{
    if (m_text.size() - m_index < 4) {
        m_index = m_text.size();
        return std::unexpected(error("EOF while parsing a string"));
    }
    std::uint32_t value = 0;
    bool ok = true;
    for (int i = 0; i < 4; ++i) {
        const char c = m_text[m_index + i];
        std::uint32_t digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else {
            ok = false;
            digit = 0;
        }
        value = value * 16 + digit;
    }
    m_index += 4;
    if (!ok) return std::unexpected(error("invalid escape"));
    return value;
}

std::size_t Reader::string_body_bound() const noexcept
{
    std::size_t end = next_special_var(m_text, m_index);
    while (end < m_text.size() && m_text[end] == '\\') end = next_special_var(m_text, end + 2);
    return std::min(end, m_text.size()) - m_index;
}

Result<std::string> Reader::parse_string_body()
{
    // Reserving the bound means the buffer never moves: no partial copy of a
    // secret is left behind in released memory.
    std::string out;
    out.reserve(string_body_bound());
    if (auto ok = scan_string_body(&out); !ok) return std::unexpected(std::move(ok.error()));
    return out;
}

// Reads a string body up to and including its closing quotation mark; the opening one must already
// be consumed. With a null out it checks the body and stores nothing, which is how skip_value uses
// it. On failure, out keeps whatever was appended before the error.
Result<void> Reader::scan_string_body(std::string* out)
{
    // Escapes always decode to valid UTF-8, and a raw run ends only at an
    // ASCII byte, so checking each raw run that has a high byte suffices.
    bool valid = true;
    const auto push = [out](char c) {
        if (out) out->push_back(c);
    };
    for (;;) {
        const std::size_t run = next_special_var(m_text, m_index);
        const std::string_view raw = m_text.substr(m_index, run - m_index);
        // Once one run has proved invalid the later ones need no check. The verdict waits for the
        // closing quotation mark, so a syntax error further on in the string is reported in its
        // place.
        if (valid && has_high_byte_var(raw)) valid = platform::is_valid_utf8(raw);
        if (out) out->append(raw);
        m_index = run;
        if (m_index == m_text.size()) return std::unexpected(error("EOF while parsing a string"));
        const char c = m_text[m_index];
        if (c == '"') {
            ++m_index;
            if (!valid) return std::unexpected(error("invalid unicode code point"));
            return {};
        }
        // The scan stops at a quotation mark, a reverse solidus or a control character; the first
        // two are ruled out by now. The byte is consumed so that the error points at it.
        if (c != '\\') {
            ++m_index;
            return std::unexpected(error("control character (\\u0000-\\u001F) found while parsing a string"));
        }
        ++m_index;
        if (m_index >= m_text.size()) return std::unexpected(error("EOF while parsing a string"));
        const char e = m_text[m_index++];
        switch (e) {
        case '"': push('"'); break;
        case '\\': push('\\'); break;
        case '/': push('/'); break;
        case 'b': push('\b'); break;
        case 'f': push('\f'); break;
        case 'n': push('\n'); break;
        case 'r': push('\r'); break;
        case 't': push('\t'); break;
        case 'u': {
            auto first = parse_hex4();
            if (!first) return std::unexpected(std::move(first.error()));
            std::uint32_t cp = *first;
            // The second half of a surrogate pair cannot come first. Together with the check on
            // the second escape below, this keeps surrogates away from append_utf8.
            if (cp >= 0xDC00 && cp <= 0xDFFF) return std::unexpected(error("lone leading surrogate in hex escape"));
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                if (m_index >= m_text.size()) return std::unexpected(error("EOF while parsing a string"));
                if (m_text[m_index] != '\\') {
                    ++m_index;
                    return std::unexpected(error("unexpected end of hex escape"));
                }
                ++m_index;
                if (m_index >= m_text.size()) return std::unexpected(error("EOF while parsing a string"));
                if (m_text[m_index] != 'u') {
                    ++m_index;
                    return std::unexpected(error("unexpected end of hex escape"));
                }
                ++m_index;
                auto second = parse_hex4();
                if (!second) return std::unexpected(std::move(second.error()));
                if (*second < 0xDC00 || *second > 0xDFFF)
                    return std::unexpected(error("lone leading surrogate in hex escape"));
                // Each half supplies ten bits. For D83D and DE00 that is 0x3D << 10 | 0x200 =
                // 0xF600, and adding 0x10000 gives 0x1F600.
                cp = (((cp - 0xD800) << 10) | (*second - 0xDC00)) + 0x10000;
            }
            if (out) append_utf8(*out, cp);
            break;
        }
        default: return std::unexpected(error("invalid escape"));
        }
    }
}

Result<std::string> Reader::read_string(std::string_view expected)
{
    const auto p = peek_ws();
    if (!p) return std::unexpected(peek_error("EOF while parsing a value"));
    if (*p != '"') return std::unexpected(peek_invalid_type(expected));
    eat();
    return parse_string_body();
}

// Appends to out instead of replacing its content. The single reserve covers the old content plus
// the bound, so the scan itself does not reallocate; if the capacity is too small, it is the
// reserve that moves the old content. A caller that must not have it moved needs to provide the
// capacity beforehand. A failed scan can leave part of the string in out.
Result<void> Reader::read_string_into(std::string& out, std::string_view expected)
{
    const auto p = peek_ws();
    if (!p) return std::unexpected(peek_error("EOF while parsing a value"));
    if (*p != '"') return std::unexpected(peek_invalid_type(expected));
    eat();
    out.reserve(out.size() + string_body_bound());
    return scan_string_body(&out);
}

// Shared by the unsigned readers, with max as the inclusive upper limit and type as the name shown
// in messages. A float is a wrong type, even 1.0, while a negative or too large integer is a wrong
// value: 70000 with a max of 65535 gives "invalid value: integer `70000`, expected u16".
Result<std::uint64_t> Reader::read_unsigned(std::uint64_t max, std::string_view type)
{
    const auto p = peek_ws();
    if (!p) return std::unexpected(peek_error("EOF while parsing a value"));
    if (*p != '-' && !is_digit(*p)) return std::unexpected(peek_invalid_type(type));
    auto n = parse_number();
    if (!n) return std::unexpected(std::move(n.error()));
    if (!n->is_integer) return std::unexpected(invalid_type_of_number(*n, type));
    const auto out_of_range = [&] {
        return std::unexpected(
            error("invalid value: " + describe_integer(n->digits) + ", expected " + std::string(type)));
    };
    if (n->negative) return out_of_range();
    std::uint64_t value = 0;
    auto [ptr, ec] = std::from_chars(n->digits.data(), n->digits.data() + n->digits.size(), value);
    // from_chars reports a number beyond 64 bits through ec, and the comparison with max handles
    // the narrower types.
    if (ec != std::errc() || value > max) return out_of_range();
    return value;
}

Result<std::uint16_t> Reader::read_u16()
{
    auto v = read_unsigned(0xFFFFULL, "u16");
    if (!v) return std::unexpected(std::move(v.error()));
    // The cast loses nothing, since read_unsigned has already limited the value to 0xFFFF.
    return static_cast<std::uint16_t>(*v);
}

Result<std::uint64_t> Reader::read_usize()
{
    return read_unsigned(~std::uint64_t{0}, "usize");
}

Result<std::uint32_t> Reader::read_u32()
{
    auto v = read_unsigned(0xFFFFFFFFULL, "u32");
    if (!v) return std::unexpected(std::move(v.error()));
    return static_cast<std::uint32_t>(*v);
}

Result<std::uint64_t> Reader::read_u64()
{
    return read_unsigned(~std::uint64_t{0}, "u64");
}

Result<std::int64_t> Reader::read_i64()
{
    const auto p = peek_ws();
    if (!p) return std::unexpected(peek_error("EOF while parsing a value"));
    if (*p != '-' && !is_digit(*p)) return std::unexpected(peek_invalid_type("i64"));
    auto n = parse_number();
    if (!n) return std::unexpected(std::move(n.error()));
    if (!n->is_integer) return std::unexpected(invalid_type_of_number(*n, "i64"));
    // from_chars takes no minus sign for an unsigned type, so the magnitude is read without it and
    // the sign is applied at the end.
    const auto digits = n->negative ? n->digits.substr(1) : n->digits;
    std::uint64_t magnitude = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    // The negative side reaches one further than the positive one: 9223372036854775808 is accepted
    // with a minus sign and refused without it.
    const std::uint64_t limit = n->negative ? (std::uint64_t{1} << 63) : (std::uint64_t{1} << 63) - 1;
    if (ec != std::errc() || magnitude > limit)
        return std::unexpected(error("invalid value: " + describe_integer(n->digits) + ", expected i64"));
    if (!n->negative) return static_cast<std::int64_t>(magnitude);
    // A magnitude of 2^63 has no positive int64_t counterpart to negate, so that one case is
    // returned directly.
    return magnitude == (std::uint64_t{1} << 63) ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
}

// Reads plain decimal digits without parse_number, as the standard conversions used above stop at
// 64 bits. It ends at the first byte that is not a digit: "1.5" yields 1 and leaves ".5" for the
// next call to reject. A value of another type gives "invalid number" and not a type message.
Result<u128> Reader::read_u128()
{
    const auto p = peek_ws();
    if (!p) return std::unexpected(peek_error("EOF while parsing a value"));
    if (*p == '-') return std::unexpected(peek_error("number out of range"));
    const std::size_t start = m_index;
    if (m_index >= m_text.size()) return std::unexpected(error("invalid number"));
    if (auto ok = scan_integer_digits(); !ok) return std::unexpected(std::move(ok.error()));
    u128 value = 0;
    const u128 max = ~u128{0};
    for (std::size_t i = start; i < m_index; ++i) {
        const unsigned digit = static_cast<unsigned>(m_text[i] - '0');
        // Tests before multiplying, because unsigned arithmetic would wrap silently. The same test
        // with a max of 255 and a value of 25: digit 5 compares 25 with 250 / 10 = 25 and passes,
        // digit 6 compares it with 249 / 10 = 24 and is refused.
        if (value > (max - digit) / 10) return std::unexpected(error("number out of range"));
        value = value * 10 + digit;
    }
    return value;
}

Result<bool> Reader::read_bool()
{
    const auto p = peek_ws();
    if (!p) return std::unexpected(peek_error("EOF while parsing a value"));
    if (*p == 't') {
        eat();
        if (auto ok = parse_ident("rue"); !ok) return std::unexpected(std::move(ok.error()));
        return true;
    }
    if (*p == 'f') {
        eat();
        if (auto ok = parse_ident("alse"); !ok) return std::unexpected(std::move(ok.error()));
        return false;
    }
    return std::unexpected(peek_invalid_type("a boolean"));
}

// Tells whether a null was there and consumes it if so. Any other start, the end of the text
// included, gives false with the value left for the caller's next read; a word that begins with n
// but is not null is an error.
Result<bool> Reader::read_null()
{
    if (peek_ws() != 'n') return false;
    eat();
    if (auto ok = parse_ident("ull"); !ok) return std::unexpected(std::move(ok.error()));
    return true;
}

// Reads a variant without payload and returns its index in variants. Two forms are accepted: the
// bare name as a string, or an object with that name as its one key and null as its value, such as
// {"Name": null}.
Result<std::size_t> Reader::read_variant(std::span<const std::string_view> variants)
{
    auto name_index = [&](std::string_view name) -> Result<std::size_t> {
        for (std::size_t i = 0; i < variants.size(); ++i)
            if (variants[i] == name) return i;
        return std::unexpected(error(unknown_variant(name, variants)));
    };
    const auto p = peek_ws();
    if (!p) return std::unexpected(peek_error("EOF while parsing a value"));
    if (*p == '"') {
        eat();
        auto name = parse_string_body();
        if (!name) return std::unexpected(std::move(name.error()));
        return name_index(*name);
    }
    if (*p != '{') return std::unexpected(peek_error("expected value"));
    if (auto ok = enter(); !ok) return std::unexpected(std::move(ok.error()));
    eat();
    auto name = read_string("variant identifier");
    // From here on failures are stored in index instead of returned, and later steps run just
    // while it holds a value. Every path thus reaches the leave() that balances the enter() above.
    Result<std::size_t> index = name ? name_index(*name) : std::unexpected(std::move(name.error()));
    if (index) {
        if (auto ok = colon(); !ok) index = std::unexpected(std::move(ok.error()));
    }
    if (index) {
        const auto v = peek_ws();
        if (!v) index = std::unexpected(peek_error("EOF while parsing a value"));
        else if (*v != 'n') index = std::unexpected(peek_invalid_type("unit"));
        else {
            eat();
            if (auto ok = parse_ident("ull"); !ok) index = std::unexpected(std::move(ok.error()));
        }
    }
    if (index) {
        const auto close = peek_ws();
        if (close == '}') eat();
        else if (close) index = std::unexpected(error("expected value"));
        else index = std::unexpected(error("EOF while parsing an object"));
    }
    leave();
    return index;
}

// Finds the closing quotation mark without validating or decoding, which relies on the text having
// been checked before.
void Reader::skip_checked_string_body() noexcept
{
    // The string ends at the first quotation mark that no odd run of
    // reverse solidi escapes. Such a run never reaches back past where a
    // search starts: the byte before it is a quotation mark.
    for (;;) {
        const void* quote = std::memchr(m_text.data() + m_index, '"', m_text.size() - m_index);
        if (quote == nullptr) {
            m_index = m_text.size();  // not in a checked text
            return;
        }
        const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(quote) - m_text.data());
        std::size_t run = 0;
        while (at - run > m_index && m_text[at - run - 1] == '\\') ++run;
        m_index = at + 1;
        // An even run consists of escaped reverse solidi, so the quotation mark is real: a\\" ends
        // here with a run of 2. In a\"b" the run is 1, the mark belongs to the string, and the
        // search goes on behind it.
        if (run % 2 == 0) return;
    }
}

// Checks and passes over one whole value. frames holds the opening bracket of every container
// around the value being read, and max_depth limits how many may be open within this call, apart
// from the reader's own budget. For {"a":[1]} it grows to "{[" before the 1; the ] then takes off
// the list and the } the object, which ends the call.
Result<void> Reader::skip_value(std::size_t max_depth)
{
    // Iterative, so that deeply nested values cannot exhaust the stack.
    std::string frames;
    for (;;) {
        const auto p = peek_ws();
        if (!p) return std::unexpected(peek_error("EOF while parsing a value"));
        char opened = 0;
        switch (*p) {
        case 'n':
            eat();
            if (auto ok = parse_ident("ull"); !ok) return ok;
            break;
        case 't':
            eat();
            if (auto ok = parse_ident("rue"); !ok) return ok;
            break;
        case 'f':
            eat();
            if (auto ok = parse_ident("alse"); !ok) return ok;
            break;
        case '"':
            eat();
            if (m_checked) {
                skip_checked_string_body();
                break;
            }
            if (auto ok = scan_string_body(nullptr); !ok) return ok;
            break;
        case '[':
        case '{':
            if (frames.size() + 1 > max_depth) return std::unexpected(peek_error("recursion limit exceeded"));
            opened = *p;
            eat();
            break;
        default:
            if (*p == '-' || is_digit(*p)) {
                if (auto ok = skip_number(); !ok) return ok;
                break;
            }
            return std::unexpected(peek_error("expected value"));
        }
        // A comma is allowed after a finished value but not right after an opening bracket. So in
        // "[,1]" the comma is left unread and the outer loop refuses it as a value.
        bool accept_comma;
        char frame;
        if (opened) {
            accept_comma = false;
            frame = opened;
        } else {
            // A scalar with no container around it was the whole value, so nothing after it is
            // looked at.
            if (frames.empty()) return {};
            accept_comma = true;
            frame = frames.back();
            frames.pop_back();
        }
        bool done = false;
        for (;;) {
            const auto c = peek_ws();
            if (!c)
                return std::unexpected(
                    peek_error(frame == '[' ? "EOF while parsing a list" : "EOF while parsing an object"));
            if (*c == ',' && accept_comma) {
                eat();
                break;
            }
            if ((*c == ']' && frame == '[') || (*c == '}' && frame == '{')) {
                eat();
                if (frames.empty()) {
                    done = true;
                    break;
                }
                // A closed container is itself a finished value of the one around it, so the loop
                // goes round again and looks for a comma or a further closing bracket there.
                frame = frames.back();
                frames.pop_back();
                accept_comma = true;
                continue;
            }
            if (accept_comma)
                return std::unexpected(peek_error(frame == '[' ? "expected `,` or `]`" : "expected `,` or `}`"));
            break;
        }
        if (done) return {};
        // In an object a key and a colon must come before the next value. This also catches a
        // comma before the closing brace, since the brace is no string.
        if (frame == '{') {
            const auto k = peek_ws();
            if (!k) return std::unexpected(peek_error("EOF while parsing an object"));
            if (*k != '"') return std::unexpected(peek_error("key must be a string"));
            eat();
            if (auto ok = scan_string_body(nullptr); !ok) return ok;
            if (auto ok = colon(); !ok) return ok;
        }
        // The container goes back on the stack while its next value is read, and is taken off
        // again once that value is complete.
        frames.push_back(frame);
    }
}

// Call after the outermost value: anything but whitespace behind it is an error.
Result<void> Reader::end()
{
    if (peek_ws()) return std::unexpected(peek_error("trailing characters"));
    return {};
}

// Opens a list. The level is taken before the bracket is consumed, so that a depth error points at
// the bracket. Success obliges the caller to finish with close_seq, which gives the level back;
// after a failure nothing is owed.
Result<void> Reader::begin_seq(std::string_view expected)
{
    const auto p = peek_ws();
    if (!p) return std::unexpected(peek_error("EOF while parsing a value"));
    if (*p != '[') return std::unexpected(peek_invalid_type(expected));
    if (auto ok = enter(); !ok) return ok;
    eat();
    return {};
}

// Steps to the next element and returns true with the position at its start, so the caller must
// read that element before calling again. first belongs to the caller, starts as true for each
// list and is cleared here, because a comma is required before every element but the first. On
// false the closing bracket is still unread, for close_seq to consume.
Result<bool> Reader::next_element(bool& first)
{
    auto p = peek_ws();
    if (!p) return std::unexpected(peek_error("EOF while parsing a list"));
    if (*p == ']') return false;
    if (!first) {
        if (*p != ',') return std::unexpected(peek_error("expected `,` or `]`"));
        eat();
        p = peek_ws();
        if (!p) return std::unexpected(peek_error("EOF while parsing a value"));
        if (*p == ']') return std::unexpected(peek_error("trailing comma"));
    }
    first = false;
    return true;
}

// Also serves callers that stop after a fixed number of elements. If two were read from "[1,2,3]",
// the comma is consumed and the 3 reported as trailing characters, whereas "[1,2,]" is reported as
// a trailing comma.
Result<void> Reader::end_seq()
{
    const auto p = peek_ws();
    if (!p) return std::unexpected(peek_error("EOF while parsing a list"));
    if (*p == ']') {
        eat();
        return {};
    }
    if (*p == ',') {
        eat();
        if (peek_ws() == ']') return std::unexpected(peek_error("trailing comma"));
    }
    return std::unexpected(peek_error("trailing characters"));
}

Result<void> Reader::begin_map(std::string_view expected)
{
    const auto p = peek_ws();
    if (!p) return std::unexpected(peek_error("EOF while parsing a value"));
    if (*p != '{') return std::unexpected(peek_invalid_type(expected));
    if (auto ok = enter(); !ok) return ok;
    eat();
    return {};
}

// Works like next_element but returns the decoded key, or an empty optional at the closing brace,
// which stays unread. The caller still has to call colon before it reads the value. Duplicate keys
// are returned as they come and are for the caller to detect.
Result<std::optional<std::string>> Reader::next_key(bool& first)
{
    auto p = peek_ws();
    if (!p) return std::unexpected(peek_error("EOF while parsing an object"));
    if (*p == '}') return std::optional<std::string>{};
    if (!first) {
        if (*p != ',') return std::unexpected(peek_error("expected `,` or `}`"));
        eat();
        p = peek_ws();
        if (!p) return std::unexpected(peek_error("EOF while parsing a value"));
    }
    first = false;
    // A closing brace in first place has returned above, so one seen here follows a comma.
    if (*p == '}') return std::unexpected(peek_error("trailing comma"));
    if (*p != '"') return std::unexpected(peek_error("key must be a string"));
    eat();
    auto key = parse_string_body();
    if (!key) return std::unexpected(std::move(key.error()));
    return std::optional<std::string>(std::move(*key));
}

Result<void> Reader::colon()
{
    const auto p = peek_ws();
    if (!p) return std::unexpected(peek_error("EOF while parsing an object"));
    if (*p != ':') return std::unexpected(peek_error("expected `:`"));
    eat();
    return {};
}

// Ends what begin_seq started, with outcome as the result of reading the elements. The level is
// given back whether or not that reading succeeded, so call this on the failure path too. An error
// in outcome takes precedence over one from the closing bracket.
Result<void> Reader::close_seq(Result<void> outcome)
{
    auto closed = end_seq();
    leave();
    if (!outcome) return std::unexpected(fix(std::move(outcome.error())));
    return closed;
}

Result<void> Reader::close_map(Result<void> outcome)
{
    // Consuming the brace comes before fix, so an error without a position, such as one about a
    // missing field, is placed at the end of the object instead of at its last value.
    auto closed = end_map();
    leave();
    if (!outcome) return std::unexpected(fix(std::move(outcome.error())));
    return closed;
}

Result<void> Reader::end_map()
{
    const auto p = peek_ws();
    if (!p) return std::unexpected(peek_error("EOF while parsing an object"));
    if (*p == '}') {
        eat();
        return {};
    }
    if (*p == ',') return std::unexpected(peek_error("trailing comma"));
    return std::unexpected(peek_error("trailing characters"));
}

}  // namespace wallet::json
