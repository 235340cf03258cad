/*
 * Connects the JSON reader and writer to record fields through small helpers. On the reading side,
 * a callable given by the caller produces a value, and the helper moves it into place or hands the
 * error back. The list, map, pair and optional callables take no reader argument, so they must
 * read from the same reader that is passed as r. On the writing side, each helper emits a name and
 * then its value, leaving the enclosing object and the order of members to the caller.
 */
#pragma once
// Member readers and writers shared by the wallet records: each writer emits
// one member (name and value) in the record's compact JSON; each reader
// reads one member value into its place.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wallet/src/json/reader.hpp"
#include "wallet/src/json/writer.hpp"

namespace wallet::records {

// ---- reading ---------------------------------------------------------------

template <class T>
json::Result<void> assign(json::Result<T>&& value, T& out)
{
    // On an error, out keeps the value it had before.
    if (!value) return std::unexpected(std::move(value.error()));
    out = std::move(*value);
    return {};
}

// null gives none; anything else is read by read_value.
template <class T, class ReadValue>
json::Result<void> assign_optional(json::Reader& r, std::optional<T>& out, ReadValue&& read_value)
{
    // There are three outcomes: an error, a null, or no null, in which case read_value takes the
    // value from the same reader.
    auto is_null = r.read_null();
    if (!is_null) return std::unexpected(std::move(is_null.error()));
    if (*is_null) {
        // A null also clears whatever out held before the call.
        out.reset();
        return {};
    }
    json::Result<T> value = read_value();
    if (!value) return std::unexpected(std::move(value.error()));
    out = std::move(*value);
    return {};
}

template <class T, class ReadItem>
json::Result<void> assign_list(json::Reader& r, std::vector<T>& out, ReadItem&& read_item)
{
    // The list is replaced, not extended. If an element fails, out keeps the elements read before
    // it, so a caller must not use it after an error.
    out.clear();
    return json::read_seq(r, [&]() -> json::Result<void> {
        json::Result<T> item = read_item();
        if (!item) return std::unexpected(std::move(item.error()));
        out.push_back(std::move(*item));
        return {};
    });
}

// A map from text: a key given twice keeps its later value.
template <class T, class ReadValue>
json::Result<void> assign_map(json::Reader& r, std::map<std::string, T>& out, ReadValue&& read_value)
{
    // As with lists, old entries are dropped first, and a failure partway leaves the entries read
    // so far.
    out.clear();
    return json::read_map(r, [&](std::string key) -> json::Result<void> {
        json::Result<T> value = read_value();
        if (!value) return std::unexpected(std::move(value.error()));
        // A plain insert would keep the first value. With this call, a repeated key "a" holding 1
        // and then 2 ends up as 2.
        out.insert_or_assign(std::move(key), std::move(*value));
        return {};
    });
}

// A pair as a two-element array ("a tuple of size 2").
template <class A, class B, class ReadA, class ReadB>
json::Result<std::pair<A, B>> read_pair(json::Reader& r, ReadA&& read_a, ReadB&& read_b)
{
    // Both types must be default constructible, because the pair exists before either element is
    // read.
    std::pair<A, B> out;
    auto read = json::read_tuple(r, 2, "a tuple of size 2", [&](std::size_t i) -> json::Result<void> {
        // The elements are read in array order, so read_a runs on index 0 and read_b on the one
        // after it.
        if (i == 0) return assign(read_a(), out.first);
        return assign(read_b(), out.second);
    });
    if (!read) return std::unexpected(std::move(read.error()));
    return out;
}

inline json::Result<std::vector<std::string>> read_string_list(json::Reader& r)
{
    std::vector<std::string> out;
    // The list is filled locally and returned only on success, so a partly read list does not
    // reach the caller.
    if (auto ok = assign_list(r, out, [&] { return r.read_string(); }); !ok) return std::unexpected(ok.error());
    return out;
}

// ---- writing ---------------------------------------------------------------

inline void write_string_member(json::Writer& w, std::string_view name, std::string_view value)
{
    w.name(name);
    w.string(value);
}

// null, or the value as write_value gives it.
template <class T, class WriteValue>
void write_optional_member(json::Writer& w, std::string_view name, const std::optional<T>& value,
                           WriteValue&& write_value)
{
    // The name is written even when there is no value, so the member appears as null instead of
    // being left out.
    w.name(name);
    // This tests whether a value is present, not what it is: a held 0 or empty string is written
    // as itself, not as null.
    if (value) write_value(*value);
    else w.null();
}

inline void write_optional_string_member(json::Writer& w, std::string_view name,
                                         const std::optional<std::string>& value)
{
    write_optional_member(w, name, value, [&](const std::string& v) { w.string(v); });
}

inline void write_u32_member(json::Writer& w, std::string_view name, std::uint32_t value)
{
    w.name(name);
    // Widening to 64 bits loses nothing, so the 32-bit member shares the unsigned 64-bit writer.
    w.u64(value);
}

inline void write_u64_member(json::Writer& w, std::string_view name, std::uint64_t value)
{
    w.name(name);
    w.u64(value);
}

inline void write_i64_member(json::Writer& w, std::string_view name, std::int64_t value)
{
    w.name(name);
    // Signed values have their own writer call; passing -1 through the unsigned one would turn it
    // into 18446744073709551615.
    w.i64(value);
}

inline void write_u128_member(json::Writer& w, std::string_view name, json::u128 value)
{
    w.name(name);
    w.u128(value);
}

inline void write_optional_u32_member(json::Writer& w, std::string_view name, const std::optional<std::uint32_t>& v)
{
    write_optional_member(w, name, v, [&](std::uint32_t x) { w.u64(x); });
}

inline void write_optional_i64_member(json::Writer& w, std::string_view name, const std::optional<std::int64_t>& v)
{
    write_optional_member(w, name, v, [&](std::int64_t x) { w.i64(x); });
}

inline void write_optional_u128_member(json::Writer& w, std::string_view name, const std::optional<json::u128>& v)
{
    write_optional_member(w, name, v, [&](json::u128 x) { w.u128(x); });
}

inline void write_bool_member(json::Writer& w, std::string_view name, bool value)
{
    w.name(name);
    w.boolean(value);
}

inline void write_string_list_member(json::Writer& w, std::string_view name, const std::vector<std::string>& list)
{
    w.name(name);
    // An empty list is written as an empty array, not as null.
    w.begin_array();
    for (const auto& s : list) w.string(s);
    w.end_array();
}

}  // namespace wallet::records
