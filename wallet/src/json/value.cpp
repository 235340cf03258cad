/*
 * Checks a JSON text once, then answers questions about it by rereading its bytes, with no tree
 * built. Parsing keeps the shared text and a view of its one value; finding a member or stepping
 * through a container gives further values that view parts of the same text and share its
 * ownership. The first byte of a view decides its kind, and the typed getters give none on a kind
 * mismatch.
 */
#include "wallet/src/json/value.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace wallet::json {

namespace {

bool is_integer_text(std::string_view raw) noexcept
{
    return raw.find_first_of(".eE") == std::string_view::npos;
}

}  // namespace

Result<Value> Value::parse(std::string text, std::size_t max_depth)
{
    return parse(std::make_shared<const std::string>(std::move(text)), max_depth);
}

Result<Value> Value::parse(std::shared_ptr<const std::string> owned, std::size_t max_depth)
{
    const std::string_view all(*owned);
    Reader r(all);
    (void)r.peek_ws();
    // Leading and trailing white space stay outside the view: " 12 " gives start 1 and end 3, so
    // raw is "12" and its first byte tells the kind.
    const std::size_t start = r.index();
    if (auto ok = r.skip_value(max_depth); !ok) return std::unexpected(std::move(ok.error()));
    const std::size_t end = r.index();
    if (auto ok = r.end(); !ok) return std::unexpected(std::move(ok.error()));
    // Moving the pointer leaves the string where it is, so the view stays valid.
    return Value(std::move(owned), all.substr(start, end - start));
}

Kind Value::kind() const noexcept
{
    switch (m_raw.front()) {
    case 'n': return Kind::Null;
    case 't':
    case 'f': return Kind::Boolean;
    case '"': return Kind::String;
    case '[': return Kind::Array;
    case '{': return Kind::Object;
    default: return Kind::Number;
    }
}

Value Value::next_in(Reader& r) const
{
    (void)r.peek_ws();
    const std::size_t start = r.index();
    (void)r.skip_value();
    // Reader positions count from the start of m_raw, so r must be a reader over this value.
    return Value(m_text, m_raw.substr(start, r.index() - start));
}

std::optional<Value> Value::find(std::string_view name) const
{
    std::optional<Value> found;
    for_each_member([&](const std::string& key, const Value& value) {
        // No early stop: a later member of the same name overwrites the earlier one.
        if (key == name) found = value;
    });
    return found;
}

std::size_t Value::size(std::size_t at_most) const
{
    if (!is_array() && !is_object()) return 0;
    Reader r = reader();
    bool first = true;
    std::size_t count = 0;
    if (is_array()) {
        (void)r.begin_seq("a sequence");
        // Counts one past the limit at most: size(0) of [7,8,9] gives 1, enough for empty().
        while (count <= at_most) {
            auto more = r.next_element(first);
            if (!more || !*more) break;
            (void)r.skip_value();
            ++count;
        }
    } else {
        (void)r.begin_map("a map");
        while (count <= at_most) {
            auto key = r.next_key(first);
            if (!key || !*key) break;
            (void)r.colon();
            (void)r.skip_value();
            ++count;
        }
    }
    return count;
}

std::optional<std::string> Value::string() const
{
    if (!is_string()) return std::nullopt;
    auto text = read<std::string>([](Reader& r) { return r.read_string(); });
    if (!text) return std::nullopt;
    return std::move(*text);
}

std::optional<std::string_view> Value::plain_string() const
{
    if (!is_string() || m_raw.find('\\') != std::string_view::npos) return std::nullopt;
    // Without escapes the bytes between the quotation marks are already the text; the view lasts
    // as long as the shared text.
    return m_raw.substr(1, m_raw.size() - 2);
}

std::optional<std::uint64_t> Value::non_negative_integer() const
{
    if (!is_number() || !is_integer_text(m_raw)) return std::nullopt;
    // from_chars takes no minus sign for an unsigned type, so "-0" needs its own case; "-5" gives
    // none.
    if (m_raw == "-0") return 0;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(m_raw.data(), m_raw.data() + m_raw.size(), value);
    if (ec != std::errc() || end != m_raw.data() + m_raw.size()) return std::nullopt;
    return value;
}

std::optional<std::int64_t> Value::integer() const
{
    if (!is_number() || !is_integer_text(m_raw)) return std::nullopt;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(m_raw.data(), m_raw.data() + m_raw.size(), value);
    if (ec != std::errc() || end != m_raw.data() + m_raw.size()) return std::nullopt;
    return value;
}

std::optional<double> Value::number() const
{
    if (!is_number()) return std::nullopt;
    // strtod needs a terminating null, which a slice of the text lacks.
    const std::string text(m_raw);
    const double value = std::strtod(text.c_str(), nullptr);
    // 1e999 passes the form check in parse but overflows to infinity here.
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<bool> Value::boolean() const
{
    if (!is_boolean()) return std::nullopt;
    return m_raw.front() == 't';
}

}  // namespace wallet::json
