/*
 * Builds JSON text piece by piece in one string held by the writer. Each value call first passes
 * through before_value, which settles the comma, and then adds its bytes once reserve_more has
 * made room. A stack of flags, one per open container, records whether an item has been written
 * yet, and a separate flag marks a name waiting for its value. Calls must therefore nest properly,
 * and a value inside an object must follow its name.
 */
#include "wallet/src/json/writer.hpp"

#include <charconv>

#include "platform/src/secret.hpp"
#include "wallet/src/json/scan.hpp"

namespace wallet::json {

namespace {

constexpr char HEX[] = "0123456789abcdef";

}  // namespace

void append_escaped(std::string& out, std::string_view text)
{
    out.push_back('"');
    std::size_t start = 0;
    // Runs without special characters are copied whole. For a"b the loop appends a, then the
    // escape, and the tail b is added after the loop.
    for (std::size_t i = next_special_var(text, 0); i < text.size(); i = next_special_var(text, start)) {
        out.append(text.substr(start, i - start));
        start = i + 1;
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
            out += "\\u00";
            out.push_back(HEX[c >> 4]);
            out.push_back(HEX[c & 0xF]);
        }
    }
    out.append(text.substr(start));
    out.push_back('"');
}

Writer::Writer(std::size_t capacity)
{
    m_out.reserve(capacity);
}

Writer::~Writer()
{
    platform::wipe(m_out);
}

std::string Writer::take() noexcept
{
    std::string out = std::move(m_out);
    // A moved-from string has unspecified content, so it is cleared. The nesting flags stay as
    // they are.
    m_out.clear();
    return out;
}

void Writer::reserve_more(std::size_t extra)
{
    const std::size_t needed = m_out.size() + extra;
    if (needed <= m_out.capacity()) return;
    std::string bigger;
    // With 120 bytes used of 128, adding 20 needs 140 and reserves 256. The old bytes are wiped
    // only after the copy, and before the swap lets their storage go.
    bigger.reserve(std::max(needed, 2 * m_out.capacity()));
    bigger.append(m_out);
    platform::wipe(m_out.data(), m_out.size());
    m_out.swap(bigger);
}

void Writer::raw(std::string_view bytes)
{
    reserve_more(bytes.size());
    m_out.append(bytes);
}

void Writer::raw(char c)
{
    reserve_more(1);
    m_out.push_back(c);
}

void Writer::before_value()
{
    if (m_after_name) {
        m_after_name = false;
        return;
    }
    if (!m_has_items.empty()) {
        if (m_has_items.back()) raw(',');
        m_has_items.back() = true;
    }
}

void Writer::begin_object()
{
    before_value();
    raw('{');
    // Pushed after before_value, so that the comma is decided by the enclosing container.
    m_has_items.push_back(false);
}

void Writer::end_object()
{
    // Needs an open container, since popping an empty vector is undefined.
    m_has_items.pop_back();
    raw('}');
}

void Writer::begin_array()
{
    before_value();
    raw('[');
    m_has_items.push_back(false);
}

void Writer::end_array()
{
    m_has_items.pop_back();
    raw(']');
}

void Writer::name(std::string_view member)
{
    if (m_has_items.back()) raw(',');
    m_has_items.back() = true;
    m_after_name = true;  // the name takes no separator of its own
    string(member);
    raw(':');
    // Writing the name cleared the flag. Unless it is set again, a comma would follow the colon.
    m_after_name = true;
}

void Writer::string(std::string_view text)
{
    before_value();
    // The exact length, so that the buffer grows (and wipes) only here.
    std::size_t length = text.size() + 2;
    for (std::size_t i = next_special_var(text, 0); i < text.size(); i = next_special_var(text, i + 1)) {
        const char c = text[i];
        length += (c == '"' || c == '\\' || c == '\b' || c == '\t' || c == '\n' || c == '\f' || c == '\r') ? 1 : 5;
    }
    reserve_more(length);
    append_escaped(m_out, text);
}

void Writer::u64(std::uint64_t value)
{
    before_value();
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    raw(std::string_view(buf, static_cast<std::size_t>(end - buf)));
}

void Writer::i64(std::int64_t value)
{
    before_value();
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    raw(std::string_view(buf, static_cast<std::size_t>(end - buf)));
}

void Writer::u128(json::u128 value)
{
    before_value();
    // The largest 128-bit value has 39 digits. They come out lowest first, so the buffer fills
    // from its end, and the do loop still writes one digit for zero.
    char buf[40];
    char* p = buf + sizeof buf;
    do {
        *--p = static_cast<char>('0' + static_cast<unsigned>(value % 10));
        value /= 10;
    } while (value != 0);
    raw(std::string_view(p, static_cast<std::size_t>(buf + sizeof buf - p)));
}

void Writer::boolean(bool value)
{
    before_value();
    raw(value ? std::string_view("true") : std::string_view("false"));
}

void Writer::null()
{
    before_value();
    raw(std::string_view("null"));
}

void Writer::raw_value(std::string_view json_text)
{
    before_value();
    raw(json_text);
}

}  // namespace wallet::json
