#pragma once
// The strict, typed JSON reader of the wallet's own texts (the wallet file and
// the wallet records inside it).
//
// A pull reader over the text: each typed read consumes one value and either
// gives it or fails with one message. Messages and positions follow the
// conventions of the wallet's reader: "missing field `x`", "invalid type:
// string \"a\", expected u32", " at line L column C", and so on. A position is
// the line (from 1) and the byte column of the last byte the reader consumed
// (or, for errors about the next byte, of that byte).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace wallet::json {

using u128 = unsigned __int128;

struct JsonError {
    std::string message;
    std::size_t line = 0;  // 0: no position known
    std::size_t column = 0;

    // The message with " at line L column C" when a position is known.
    std::string text() const;
};

template <class T>
using Result = std::expected<T, JsonError>;

// An error that does not know its position yet; the reader of the value
// that contains it gives it one.
inline std::unexpected<JsonError> fail(std::string message)
{
    return std::unexpected(JsonError{std::move(message)});
}

// Message pieces shared by every reader.
std::string missing_field(std::string_view name);
std::string duplicate_field(std::string_view name);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string unknown_variant(std::string_view found, std::span<const std::string_view> variants);

// How the reader describes a JSON integer text it found ("integer `5`").
std::string describe_integer(std::string_view digits);

class Reader {
public:
    explicit Reader(std::string_view text) noexcept : m_text(text) {}

    // Skips white space (space, tab, line feed, carriage return) and gives
    // the next byte without consuming it; none at the end of the text.
    std::optional<char> peek_ws() noexcept
    {
        while (m_index < m_text.size()) {
            const char c = m_text[m_index];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return c;
            ++m_index;
        }
        return std::nullopt;
    }
    std::optional<char> peek() const noexcept
    {
        if (m_index < m_text.size()) return m_text[m_index];
        return std::nullopt;
    }
    void eat() noexcept { ++m_index; }
    std::size_t index() const noexcept { return m_index; }

    // An error at the last consumed byte, or at the next one.
    JsonError error(std::string message) const;
    JsonError peek_error(std::string message) const;
    // Gives an error without a position the current one.
    JsonError fix(JsonError e) const;

    // Typed values. `expected` names the value type in type errors.
    Result<std::string> read_string(std::string_view expected = "a string");
    // The same, decoded into the end of `out`, whose storage is reserved
    // first so that it never moves: a caller that wipes `out` on every path
    // leaves no copy of a secret behind.
    Result<void> read_string_into(std::string& out, std::string_view expected = "a string");
    Result<std::uint16_t> read_u16();
    Result<std::uint32_t> read_u32();
    Result<std::uint64_t> read_usize();  // a size on a 64-bit machine; messages name "usize"
    Result<std::uint64_t> read_u64();
    Result<std::int64_t> read_i64();
    Result<u128> read_u128();
    Result<bool> read_bool();
    // An enumeration: its name as a string, or an object with the name as
    // its only member and null as its value. Gives the variant's index.
    Result<std::size_t> read_variant(std::span<const std::string_view> variants);

    // For an optional value: consumes a literal null and gives true, or
    // leaves anything else in place and gives false.
    Result<bool> read_null();

    // Consumes one well-formed value of any kind, without recursion and
    // without building anything; containers may nest at most `max_depth`
    // deep ("recursion limit exceeded").
    Result<void> skip_value(std::size_t max_depth = SIZE_MAX);

    // For a text that skip_value has already accepted whole (a Value's):
    // from now on skip_value finds each string's end without checking its
    // contents again.
    void trust_checked_text() noexcept { m_checked = true; }

    // Only white space may follow the value that was read.
    Result<void> end();

    // "invalid type: <what the next value is>, expected <expected>", after
    // consuming the scalar it describes.
    JsonError peek_invalid_type(std::string_view expected);

    // Arrays: begin_seq consumes "[" (or fails with a type error naming
    // `expected`); next_element gives true when an element follows; end_seq
    // consumes "]".
    Result<void> begin_seq(std::string_view expected);
    Result<bool> next_element(bool& first);
    Result<void> end_seq();

    // Objects: begin_map consumes "{"; next_key gives the next member name
    // (none at "}"); colon consumes the ":" before its value; end_map
    // consumes "}".
    Result<void> begin_map(std::string_view expected);
    Result<std::optional<std::string>> next_key(bool& first);
    Result<void> colon();
    Result<void> end_map();

    // Closes a container opened with begin_seq or begin_map, also after a
    // failure inside it: gives that failure (with a position) or the
    // closing's own.
    Result<void> close_seq(Result<void> outcome);
    Result<void> close_map(Result<void> outcome);

private:
    // Past the closing quotation mark of a string of a checked text.
    void skip_checked_string_body() noexcept;

    struct Number {
        bool is_integer = true;
        bool negative = false;
        std::string_view digits;  // the integer's text as found, sign included
        double value = 0;
    };

    // `evaluate`: compute a fraction's or an exponent's value (a skipped
    // number is only checked for its form, so 1e999 passes there).
    Result<Number> parse_number(bool evaluate = true);
    // Passes a number, checking only its form.
    Result<void> skip_number();
    Result<void> scan_integer_digits();
    void leave() noexcept { ++m_remaining_depth; }
    Result<void> parse_ident(std::string_view rest);
    Result<std::string> parse_string_body();
    // An upper bound of the decoded size of the string whose body begins at
    // the current position (decoding only shrinks the text).
    std::size_t string_body_bound() const noexcept;
    // Checks a string's body after its opening quotation mark; decodes it
    // into `out` when given.
    Result<void> scan_string_body(std::string* out);
    Result<std::uint32_t> parse_hex4();
    Result<void> enter();
    Result<std::uint64_t> read_unsigned(std::uint64_t max, std::string_view type);
    JsonError invalid_type_of_number(const Number& n, std::string_view expected) const;
    JsonError position_error(std::string message, std::size_t index) const;

    std::string_view m_text;
    std::size_t m_index = 0;
    bool m_checked = false;
    int m_remaining_depth = 128;
};

// Record reading: a record is read from a JSON object (members in any order,
// unknown members skipped, repeated members refused, absent members checked
// in member order) or, where the record allows it, from an array of its
// member values in member order.
enum class Presence : std::uint8_t {
    Required,  // absent: "missing field"
    Optional,  // absent: none (the target already holds none)
    Default,   // absent: the default (the target already holds it)
};

struct Member {
    std::string_view name;
    Presence presence;
};

struct RecordShape {
    std::string_view expecting;        // "struct PendingTx"
    std::string_view array_expecting;  // "struct PendingTx with 11 elements"; empty: object form only
    std::span<const Member> members;
    // The order in which absent members are checked; empty: member order.
    std::span<const std::size_t> missing_order = {};
};

// Reads one record. `read_member(i)` reads the value of member i at the
// reader's position into the caller's target, giving Result<void>.
template <class ReadMember>
Result<void> read_record(Reader& r, const RecordShape& shape, ReadMember&& read_member);

// A sequence of values: read_item() is called for every element.
template <class ReadItem>
Result<void> read_seq(Reader& r, ReadItem&& read_item, std::string_view expected = "a sequence");

// A map from text keys: read_entry(key) reads the value of each member.
template <class ReadEntry>
Result<void> read_map(Reader& r, ReadEntry&& read_entry, std::string_view expected = "a map");

// A sequence of exactly `count` elements (a tuple): read_element(i) reads
// element i. Too few fail with "invalid length", too many with "trailing
// characters".
template <class ReadElement>
Result<void> read_tuple(Reader& r, std::size_t count, std::string_view expected, ReadElement&& read_element);

// Parses a whole text as one value read by read_value, allowing only white
// space around it; every error gets its position.
template <class T, class ReadValue>
Result<T> read_document(std::string_view text, ReadValue&& read_value);

// ---------------------------------------------------------------------------

namespace detail {

std::size_t member_index_var(std::span<const Member> members, std::string_view name) noexcept;

// Calls on_member(key) for each member of an object whose "{" was consumed;
// on_member consumes the ":" and the value.
template <class OnMember>
Result<void> for_each_member(Reader& r, OnMember&& on_member)
{
    bool first = true;
    for (;;) {
        auto key = r.next_key(first);
        if (!key) return std::unexpected(std::move(key.error()));
        if (!*key) return {};
        if (auto got = on_member(std::move(**key)); !got) return got;
    }
}

// Calls on_element() for each element of an array whose "[" was consumed.
template <class OnElement>
Result<void> for_each_element(Reader& r, OnElement&& on_element)
{
    bool first = true;
    for (;;) {
        auto more = r.next_element(first);
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) return {};
        if (auto got = on_element(); !got) return got;
    }
}

// The elements of an array of up to `count` values whose "[" was consumed:
// read_element(i) for each. An element may be missing at the end only where
// may_omit(i); otherwise "invalid length <i>, expected <length_expecting>".
template <class MayOmit, class ReadElement>
Result<void> read_elements(Reader& r, std::size_t count, std::string_view length_expecting, MayOmit&& may_omit,
                           ReadElement&& read_element)
{
    bool first = true;
    for (std::size_t i = 0; i < count; ++i) {
        auto more = r.next_element(first);
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) {
            if (may_omit(i)) continue;
            return fail(invalid_length(i, length_expecting));
        }
        if (auto got = read_element(i); !got) return got;
    }
    return {};
}

}  // namespace detail

template <class ReadMember>
Result<void> read_record(Reader& r, const RecordShape& shape, ReadMember&& read_member)
{
    const auto peek = r.peek_ws();
    if (!peek) return std::unexpected(r.peek_error("EOF while parsing a value"));
    const std::size_t count = shape.members.size();
    if (*peek == '[' && !shape.array_expecting.empty()) {
        if (auto ok = r.begin_seq(shape.expecting); !ok) return ok;
        return r.close_seq(detail::read_elements(
            r, count, shape.array_expecting,
            [&](std::size_t i) { return shape.members[i].presence == Presence::Default; }, read_member));
    }
    if (*peek != '{') return std::unexpected(r.peek_invalid_type(shape.expecting));
    if (auto ok = r.begin_map(shape.expecting); !ok) return ok;
    std::vector<bool> seen(count, false);
    Result<void> outcome = detail::for_each_member(r, [&](std::string key) -> Result<void> {
        const std::size_t i = detail::member_index_var(shape.members, key);
        if (i < count && seen[i]) return fail(duplicate_field(shape.members[i].name));
        if (auto ok = r.colon(); !ok) return ok;
        if (i == count) return r.skip_value();
        seen[i] = true;
        return read_member(i);
    });
    if (outcome) {
        auto check = [&](std::size_t i) -> bool {
            if (seen[i] || shape.members[i].presence != Presence::Required) return true;
            outcome = fail(missing_field(shape.members[i].name));
            return false;
        };
        if (shape.missing_order.empty()) {
            for (std::size_t i = 0; i < count && check(i); ++i) {
            }
        } else {
            for (std::size_t i : shape.missing_order)
                if (!check(i)) break;
        }
    }
    return r.close_map(std::move(outcome));
}

template <class ReadItem>
Result<void> read_seq(Reader& r, ReadItem&& read_item, std::string_view expected)
{
    if (auto ok = r.begin_seq(expected); !ok) return ok;
    return r.close_seq(detail::for_each_element(r, read_item));
}

template <class ReadEntry>
Result<void> read_map(Reader& r, ReadEntry&& read_entry, std::string_view expected)
{
    if (auto ok = r.begin_map(expected); !ok) return ok;
    return r.close_map(detail::for_each_member(r, [&](std::string key) -> Result<void> {
        if (auto ok = r.colon(); !ok) return ok;
        return read_entry(std::move(key));
    }));
}

template <class ReadElement>
Result<void> read_tuple(Reader& r, std::size_t count, std::string_view expected, ReadElement&& read_element)
{
    if (auto ok = r.begin_seq(expected); !ok) return ok;
    return r.close_seq(detail::read_elements(r, count, expected, [](std::size_t) { return false; }, read_element));
}

template <class T, class ReadValue>
Result<T> read_document(std::string_view text, ReadValue&& read_value)
{
    Reader r(text);
    Result<T> value = read_value(r);
    if (!value) return std::unexpected(r.fix(std::move(value.error())));
    if (auto ended = r.end(); !ended) return std::unexpected(std::move(ended.error()));
    return value;
}

}  // namespace wallet::json
