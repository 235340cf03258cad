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
    std::optional<char> peek_ws() noexcept;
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
    Result<std::uint32_t> read_u32();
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

    // Consumes one well-formed value of any kind.
    Result<void> skip_value();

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

    // Recursion guard for containers entered by hand.
    void leave() noexcept { ++m_remaining_depth; }

private:
    struct Number {
        bool is_integer = true;
        bool negative = false;
        std::string_view digits;  // the integer's text as found, sign included
        double value = 0;
    };

    Result<Number> parse_number();
    Result<void> parse_ident(std::string_view rest);
    Result<std::string> parse_string_body();
    Result<std::uint32_t> parse_hex4();
    Result<void> enter();
    Result<std::uint64_t> read_unsigned(std::uint64_t max, std::string_view type);
    JsonError invalid_type_of_number(const Number& n, std::string_view expected) const;
    JsonError position_error(std::string message, std::size_t index) const;

    std::string_view m_text;
    std::size_t m_index = 0;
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

// Parses a whole text as one value read by read_value, allowing only white
// space around it; every error gets its position.
template <class T, class ReadValue>
Result<T> read_document(std::string_view text, ReadValue&& read_value);

// ---------------------------------------------------------------------------

namespace detail {
std::size_t member_index_var(std::span<const Member> members, std::string_view name) noexcept;
}

template <class ReadMember>
Result<void> read_record(Reader& r, const RecordShape& shape, ReadMember&& read_member)
{
    const auto peek = r.peek_ws();
    if (!peek) return std::unexpected(r.peek_error("EOF while parsing a value"));
    const std::size_t count = shape.members.size();
    if (*peek == '{') {
        if (auto ok = r.begin_map(shape.expecting); !ok) return ok;
        std::uint64_t seen_small = 0;
        std::vector<bool> seen_large;
        if (count > 64) seen_large.assign(count, false);
        auto seen = [&](std::size_t i) { return count > 64 ? bool(seen_large[i]) : ((seen_small >> i) & 1U) != 0; };
        auto mark = [&](std::size_t i) {
            if (count > 64) seen_large[i] = true;
            else seen_small |= std::uint64_t{1} << i;
        };
        Result<void> outcome;
        bool first = true;
        for (;;) {
            auto key = r.next_key(first);
            if (!key) {
                outcome = std::unexpected(std::move(key.error()));
                break;
            }
            if (!*key) break;
            const std::size_t i = detail::member_index_var(shape.members, **key);
            if (i == count) {
                Result<void> skipped = r.colon();
                if (skipped) skipped = r.skip_value();
                if (!skipped) {
                    outcome = skipped;
                    break;
                }
                continue;
            }
            if (seen(i)) {
                outcome = fail(duplicate_field(shape.members[i].name));
                break;
            }
            Result<void> got = r.colon();
            if (got) got = read_member(i);
            if (!got) {
                outcome = std::move(got);
                break;
            }
            mark(i);
        }
        if (outcome) {
            auto check = [&](std::size_t i) -> bool {
                if (seen(i) || shape.members[i].presence != Presence::Required) return true;
                outcome = fail(missing_field(shape.members[i].name));
                return false;
            };
            if (shape.missing_order.empty()) {
                for (std::size_t i = 0; i < count; ++i)
                    if (!check(i)) break;
            } else {
                for (std::size_t i : shape.missing_order)
                    if (!check(i)) break;
            }
        }
        auto closed = r.end_map();
        r.leave();
        if (!outcome) return std::unexpected(r.fix(std::move(outcome.error())));
        if (!closed) return closed;
        return {};
    }
    if (*peek == '[' && !shape.array_expecting.empty()) {
        if (auto ok = r.begin_seq(shape.expecting); !ok) return ok;
        Result<void> outcome;
        bool first = true;
        for (std::size_t i = 0; i < count; ++i) {
            auto more = r.next_element(first);
            if (!more) {
                outcome = std::unexpected(std::move(more.error()));
                break;
            }
            if (!*more) {
                if (shape.members[i].presence == Presence::Default) continue;
                outcome = fail(invalid_length(i, shape.array_expecting));
                break;
            }
            if (auto got = read_member(i); !got) {
                outcome = std::move(got);
                break;
            }
        }
        auto closed = r.end_seq();
        r.leave();
        if (!outcome) return std::unexpected(r.fix(std::move(outcome.error())));
        if (!closed) return closed;
        return {};
    }
    return std::unexpected(r.peek_invalid_type(shape.expecting));
}

template <class ReadItem>
Result<void> read_seq(Reader& r, ReadItem&& read_item, std::string_view expected)
{
    if (auto ok = r.begin_seq(expected); !ok) return ok;
    Result<void> outcome;
    bool first = true;
    for (;;) {
        auto more = r.next_element(first);
        if (!more) {
            outcome = std::unexpected(std::move(more.error()));
            break;
        }
        if (!*more) break;
        if (auto got = read_item(); !got) {
            outcome = std::move(got);
            break;
        }
    }
    auto closed = r.end_seq();
    r.leave();
    if (!outcome) return std::unexpected(r.fix(std::move(outcome.error())));
    return closed;
}

template <class ReadEntry>
Result<void> read_map(Reader& r, ReadEntry&& read_entry, std::string_view expected)
{
    if (auto ok = r.begin_map(expected); !ok) return ok;
    Result<void> outcome;
    bool first = true;
    for (;;) {
        auto key = r.next_key(first);
        if (!key) {
            outcome = std::unexpected(std::move(key.error()));
            break;
        }
        if (!*key) break;
        Result<void> got = r.colon();
        if (got) got = read_entry(std::move(**key));
        if (!got) {
            outcome = std::move(got);
            break;
        }
    }
    auto closed = r.end_map();
    r.leave();
    if (!outcome) return std::unexpected(r.fix(std::move(outcome.error())));
    return closed;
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
