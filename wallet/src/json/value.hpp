#pragma once
// Values of a JSON text that comes from outside (a node's answer). The text is
// checked once, without recursion and with a nesting limit, and then kept as
// it is: a Value is a view of one value's bytes in it, and members, elements,
// strings and numbers are read from those bytes when asked for. Reading an
// answer of any size or shape therefore builds nothing beside its text.
//
// Typed reading goes through the strict reader (`read`), so node answers and
// the wallet's own texts share one reading layer.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "wallet/src/json/reader.hpp"

namespace wallet::json {

// Answers of real nodes nest a few levels; this leaves ample room.
inline constexpr std::size_t MAX_VALUE_DEPTH = 64;

enum class Kind : std::uint8_t { Null, Boolean, Number, String, Array, Object };

class Value {
public:
    Value() = default;  // null

    // The one JSON value of `text` (white space around it allowed), its
    // containers nested at most `max_depth` deep; else the reader's error.
    [[nodiscard]] static Result<Value> parse(std::string text, std::size_t max_depth = MAX_VALUE_DEPTH);
    // The same over a text that the caller shares (and may take back to
    // fill again once no value holds it any more).
    [[nodiscard]] static Result<Value> parse(std::shared_ptr<const std::string> text,
                                             std::size_t max_depth = MAX_VALUE_DEPTH);

    Kind kind() const noexcept;
    bool is_null() const noexcept { return kind() == Kind::Null; }
    bool is_boolean() const noexcept { return kind() == Kind::Boolean; }
    bool is_number() const noexcept { return kind() == Kind::Number; }
    bool is_string() const noexcept { return kind() == Kind::String; }
    bool is_array() const noexcept { return kind() == Kind::Array; }
    bool is_object() const noexcept { return kind() == Kind::Object; }

    // The value's bytes as they stand in the text.
    std::string_view raw() const noexcept { return m_raw; }

    // The value of the member `name` (the last one when the name repeats);
    // none when this is not an object or has no such member.
    std::optional<Value> find(std::string_view name) const;

    // Calls on_element(const Value&) for each element of an array, in order,
    // until it returns false; nothing for other kinds.
    template <class OnElement>
    void for_each_element(OnElement&& on_element) const;

    // Calls on_member(const std::string& name, const Value&) for each member
    // of an object, in order; nothing for other kinds.
    template <class OnMember>
    void for_each_member(OnMember&& on_member) const;

    // The number of elements of an array or members of an object (0 for
    // other kinds); counting stops once it passes `at_most`.
    std::size_t size(std::size_t at_most = SIZE_MAX) const;
    // No elements or members (and true for other kinds).
    bool empty() const { return size(0) == 0; }

    // A string's text, decoded.
    std::optional<std::string> string() const;
    // A string's bytes when it holds no escapes (no copy is made).
    std::optional<std::string_view> plain_string() const;
    // An integer (no fraction, no exponent) within the type's range.
    std::optional<std::uint64_t> non_negative_integer() const;
    std::optional<std::int64_t> integer() const;
    std::optional<double> number() const;
    std::optional<bool> boolean() const;

    // Reads the value with the strict reader: read_value(Reader&) gives a
    // Result<T>; only white space may follow what it read.
    template <class T, class ReadValue>
    Result<T> read(ReadValue&& read_value) const
    {
        return read_document<T>(m_raw, std::forward<ReadValue>(read_value));
    }

private:
    Value(std::shared_ptr<const std::string> text, std::string_view raw) : m_text(std::move(text)), m_raw(raw) {}
    // The value that starts at the reader's position, which the reader then
    // passes.
    Value next_in(Reader& r) const;
    // A reader over this value's text, which parse has already checked whole.
    Reader reader() const noexcept
    {
        Reader r(m_raw);
        r.trust_checked_text();
        return r;
    }

    std::shared_ptr<const std::string> m_text;
    std::string_view m_raw = "null";
};

template <class OnElement>
void Value::for_each_element(OnElement&& on_element) const
{
    if (!is_array()) return;
    Reader r = reader();
    (void)r.begin_seq("a sequence");
    bool first = true;
    for (;;) {
        auto more = r.next_element(first);
        if (!more || !*more) return;  // the text was checked: no error here
        if (!on_element(next_in(r))) return;
    }
}

template <class OnMember>
void Value::for_each_member(OnMember&& on_member) const
{
    if (!is_object()) return;
    Reader r = reader();
    (void)r.begin_map("a map");
    bool first = true;
    for (;;) {
        auto key = r.next_key(first);
        if (!key || !*key) return;  // the text was checked: no error here
        (void)r.colon();
        on_member(static_cast<const std::string&>(**key), next_in(r));
    }
}

}  // namespace wallet::json
