#pragma once
// The compact JSON writer of the wallet's own texts: no white space between
// tokens; strings escape only the quotation mark, the reverse solidus and
// the control characters (as \b, \t, \n, \f, \r or \u00xx); every other
// character is written as its UTF-8 bytes.
//
// The text may hold secrets (the recovery phrase), so the buffer wipes its
// old storage whenever it has to grow.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "wallet/src/json/reader.hpp"

namespace wallet::json {

class Writer {
public:
    explicit Writer(std::size_t capacity = 128);
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    ~Writer();

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();

    // A member name inside an object: "," before every member but the
    // first, the name as a string and ":". The member's value follows.
    void name(std::string_view member);

    void string(std::string_view text);
    void u64(std::uint64_t value);
    void i64(std::int64_t value);
    void u128(json::u128 value);
    void boolean(bool value);
    void null();
    // A value that is already compact JSON text, written as it stands.
    void raw_value(std::string_view json_text);

    // The text so far; take() hands it over (the caller wipes it if needed).
    const std::string& text() const noexcept { return m_out; }
    std::string take() noexcept;

private:
    void before_value();
    void raw(std::string_view bytes);
    void raw(char c);
    void reserve_more(std::size_t extra);

    std::string m_out;
    std::vector<bool> m_has_items;  // one entry per open container
    bool m_after_name = false;
};

// Appends the string's JSON form (with its quotation marks) to out.
void append_escaped(std::string& out, std::string_view text);

}  // namespace wallet::json
