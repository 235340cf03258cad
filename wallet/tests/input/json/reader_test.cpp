/*
 * Pins the JSON reader's values, error texts and positions, and the writer's exact output. Most
 * reader checks go through read_as, which turns a result of any kind into one string, so that a
 * value and an error can be compared in the same way. Tables cover the chosen cases; two further
 * tests put every byte value at every position of a string, where code that handles several bytes
 * at once could go wrong at a block's edge. The tests share no state.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wallet/src/json/reader.hpp"
#include "wallet/src/json/writer.hpp"

namespace json = wallet::json;

namespace {

// Selects which Reader method read_as calls. Skip checks only that the text is well formed and
// yields no value.
enum class Kind { U32, U64, I64, U128, Bool, String, Skip };

// Reads one whole document of the given kind and renders the value, or the
// error text with its position.
std::string read_as(Kind kind, std::string_view text)
{
    // Error texts get the prefix "error: ", which the byte test below relies on to tell a refusal
    // from a value.
    auto render = [](auto result, auto show) -> std::string {
        if (!result) return "error: " + result.error().text();
        return show(*result);
    };
    // std::to_string has no 128-bit overload. Digits come out lowest first and are inserted at the
    // front; do-while makes zero give "0" and not an empty string.
    auto to_dec = [](json::u128 v) {
        std::string s;
        do {
            s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
            v /= 10;
        } while (v);
        return s;
    };
    switch (kind) {
    case Kind::U32:
        return render(json::read_document<std::uint32_t>(text, [](json::Reader& r) { return r.read_u32(); }),
                      [](auto v) { return std::to_string(v); });
    case Kind::U64:
        return render(json::read_document<std::uint64_t>(text, [](json::Reader& r) { return r.read_u64(); }),
                      [](auto v) { return std::to_string(v); });
    case Kind::I64:
        return render(json::read_document<std::int64_t>(text, [](json::Reader& r) { return r.read_i64(); }),
                      [](auto v) { return std::to_string(v); });
    case Kind::U128:
        return render(json::read_document<json::u128>(text, [](json::Reader& r) { return r.read_u128(); }), to_dec);
    case Kind::Bool:
        return render(json::read_document<bool>(text, [](json::Reader& r) { return r.read_bool(); }),
                      [](bool v) { return std::string(v ? "true" : "false"); });
    // The brackets make an empty string or spaces at either end visible in a failure.
    case Kind::String:
        return render(json::read_document<std::string>(text, [](json::Reader& r) { return r.read_string(); }),
                      [](const std::string& v) { return "[" + v + "]"; });
    case Kind::Skip:
        // read_document needs a value to return, so a successful skip hands back a dummy 0 that
        // the renderer ignores.
        return render(json::read_document<int>(text,
                                               [](json::Reader& r) -> json::Result<int> {
                                                   if (auto ok = r.skip_value(); !ok)
                                                       return std::unexpected(ok.error());
                                                   return 0;
                                               }),
                      [](int) { return std::string("skipped"); });
    }
    // Each enumerator returns inside the switch, so this is reached only by a value outside Kind.
    return {};
}

// expected is what read_as must return: the rendered value, or "error: " with the text and
// position.
struct Case {
    Kind kind;
    std::string text;
    std::string expected;
};

}  // namespace

TEST(JsonReader, ValuesAndMessagesWithPositions)
{
    const std::vector<Case> cases = {
        {Kind::U32, "4294967295", "4294967295"},
        {Kind::U32, " \n 7 \r\n", "7"},
        {Kind::U32, "4294967296", "error: invalid value: integer `4294967296`, expected u32 at line 1 column 10"},
        {Kind::U32, "-1", "error: invalid value: integer `-1`, expected u32 at line 1 column 2"},
        {Kind::U32, "1.0", "error: invalid type: floating point `1.0`, expected u32 at line 1 column 3"},
        {Kind::U32, "1e3", "error: invalid type: floating point `1000.0`, expected u32 at line 1 column 3"},
        {Kind::U32, "-0", "error: invalid type: floating point `-0.0`, expected u32 at line 1 column 2"},
        {Kind::U32, "\"a\"", "error: invalid type: string \"a\", expected u32 at line 1 column 3"},
        {Kind::U32, "null", "error: invalid type: null, expected u32 at line 1 column 4"},
        {Kind::U32, "true", "error: invalid type: boolean `true`, expected u32 at line 1 column 4"},
        {Kind::U32, "[1]", "error: invalid type: sequence, expected u32 at line 1 column 0"},
        {Kind::U32, "\n\n  \"a\"", "error: invalid type: string \"a\", expected u32 at line 3 column 5"},
        {Kind::U32, "", "error: EOF while parsing a value at line 1 column 0"},
        {Kind::U32, "   ", "error: EOF while parsing a value at line 1 column 3"},
        {Kind::U32, "01", "error: invalid number at line 1 column 2"},
        {Kind::U32, "1.", "error: EOF while parsing a value at line 1 column 2"},
        {Kind::U32, "1 x", "error: trailing characters at line 1 column 3"},
        {Kind::U32, "1e999", "error: number out of range at line 1 column 5"},
        {Kind::U32, "x", "error: expected value at line 1 column 1"},
        {Kind::U64, "18446744073709551615", "18446744073709551615"},
        {Kind::U64, "18446744073709551616",
         "error: invalid value: integer `18446744073709551616`, expected u64 at line 1 column 20"},
        {Kind::I64, "-9223372036854775808", "-9223372036854775808"},
        {Kind::I64, "9223372036854775807", "9223372036854775807"},
        {Kind::I64, "9223372036854775808",
         "error: invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19"},
        {Kind::I64, "-9223372036854775809",
         "error: invalid value: integer `-9223372036854775809`, expected i64 at line 1 column 20"},
        {Kind::U128, "340282366920938463463374607431768211455", "340282366920938463463374607431768211455"},
        {Kind::U128, "340282366920938463463374607431768211456", "error: number out of range at line 1 column 39"},
        {Kind::U128, "-1", "error: number out of range at line 1 column 1"},
        {Kind::U128, "\"1\"", "error: invalid number at line 1 column 1"},
        {Kind::U128, "00", "error: invalid number at line 1 column 2"},
        {Kind::Bool, "false", "false"},
        {Kind::Bool, "tru", "error: EOF while parsing a value at line 1 column 3"},
        {Kind::Bool, "trUe", "error: expected ident at line 1 column 3"},
        {Kind::Bool, "0", "error: invalid type: integer `0`, expected a boolean at line 1 column 1"},
        {Kind::String, "\"a\\u00e9\\ud83d\\ude00\\n\\/\\\"\"", "[a\xC3\xA9\xF0\x9F\x98\x80\n/\"]"},
        {Kind::String, "\"\xC3\xA9\"", "[\xC3\xA9]"},
        {Kind::String, "\"a\x01\"",
         "error: control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {Kind::String, "\"\\x\"", "error: invalid escape at line 1 column 3"},
        {Kind::String, "\"\\u12G4\"", "error: invalid escape at line 1 column 7"},
        {Kind::String, "\"\\udc00\"", "error: lone leading surrogate in hex escape at line 1 column 7"},
        {Kind::String, "\"\\ud800x\"", "error: unexpected end of hex escape at line 1 column 8"},
        {Kind::String, "\"abc", "error: EOF while parsing a string at line 1 column 4"},
        {Kind::String, "\"\xFF\"", "error: invalid unicode code point at line 1 column 3"},
        {Kind::String, "5", "error: invalid type: integer `5`, expected a string at line 1 column 1"},
        {Kind::String, "\"x\"\"y\"", "error: trailing characters at line 1 column 4"},
        {Kind::Skip, "[1,{\"a\":[true,null,\"x\",-1.5e3]},{}]", "skipped"},
        {Kind::Skip, "[1e999,-2E-99999,0.5e+400]", "skipped"},  // well-formed, though out of a double's range
        {Kind::Skip, "[1e]", "error: invalid number at line 1 column 4"},
        {Kind::Skip, std::string(100000, '[') + std::string(100000, ']'), "skipped"},
        {Kind::Skip, "[1,]", "error: expected value at line 1 column 4"},
        {Kind::Skip, "[1 2]", "error: expected `,` or `]` at line 1 column 4"},
        {Kind::Skip, "{\"a\" 1}", "error: expected `:` at line 1 column 6"},
        {Kind::Skip, "{1:2}", "error: key must be a string at line 1 column 2"},
        {Kind::Skip, "{\"a\":1", "error: EOF while parsing an object at line 1 column 6"},
        {Kind::Skip, "[", "error: EOF while parsing a list at line 1 column 1"},
    };
    // EXPECT lets the remaining cases run after a failure. The input is cut to 60 bytes because
    // the nested case is 200000 bytes long.
    for (const auto& c : cases) EXPECT_EQ(read_as(c.kind, c.text), c.expected) << "input: " << c.text.substr(0, 60);
}

// A variant is read as its position in the name list, from either a bare string or an object whose
// one member has the value null.
TEST(JsonReader, VariantsByNameOrSingleMemberObject)
{
    // Static storage lets the lambdas below use the array without capturing it. The order matters:
    // it sets the returned index and the order of names in the error text.
    static constexpr std::string_view MODES[] = {"Public", "OwnNode", "Custom"};
    auto read = [](std::string_view text) -> std::string {
        auto v = json::read_document<std::size_t>(text, [](json::Reader& r) { return r.read_variant(MODES); });
        return v ? std::to_string(*v) : "error: " + v.error().text();
    };
    EXPECT_EQ(read("\"OwnNode\""), "1");
    EXPECT_EQ(read("{\"Custom\":null}"), "2");
    EXPECT_EQ(read(" { \"Public\" : null } "), "0");
    // Names are matched with their case, so ownnode is unknown although OwnNode is listed.
    EXPECT_EQ(read("\"ownnode\""),
              "error: unknown variant `ownnode`, expected one of `Public`, `OwnNode`, `Custom` at line 1 column 9");
    EXPECT_EQ(read("{\"Custom\":1}"), "error: invalid type: integer `1`, expected unit at line 1 column 11");
    // A second member is refused even when it is valid by itself. Column 14 is the last byte of
    // the first null; the comma after it is column 15.
    EXPECT_EQ(read("{\"Custom\":null,\"Public\":null}"), "error: expected value at line 1 column 14");
    // The position of a variant is not accepted in place of its name.
    EXPECT_EQ(read("2"), "error: expected value at line 1 column 1");
}

// The calls give only names and values; the commas and colons in the expected text come from the
// writer, including those around the empty array and object.
TEST(JsonWriter, CompactFormWithExactEscapes)
{
    json::Writer w;
    w.begin_object();
    w.name("a");
    w.string(std::string("q\"b\\s/\x01\x1f\x7f\b\t\n\f\r\xC3\xA9", 16));
    w.name("n");
    w.begin_array();
    w.u64(18446744073709551615ULL);
    // The smallest i64 cannot be written directly: 9223372036854775808 does not fit a signed
    // 64-bit literal before the minus is applied.
    w.i64(-9223372036854775807LL - 1);
    // All 128 bits set, the largest u128.
    w.u128(~json::u128{0});
    w.boolean(false);
    w.null();
    w.begin_array();
    w.end_array();
    w.begin_object();
    w.end_object();
    w.end_array();
    w.end_object();
    EXPECT_EQ(w.text(),
              "{\"a\":\"q\\\"b\\\\s/\\u0001\\u001f\x7f\\b\\t\\n\\f\\r\xC3\xA9\","
              "\"n\":[18446744073709551615,-9223372036854775808,340282366920938463463374607431768211455,false,null,"
              "[],{}]}");
}

// Strings are scanned many bytes at a time: each byte value, wherever it
// stands, ends the string, is refused or is kept exactly as a byte-by-byte
// reading decides.
TEST(JsonReader, EveryByteAtEveryPositionOfAString)
{
    for (int c = 0; c < 256; ++c) {
        for (std::size_t at = 0; at < 40; ++at) {
            std::string s(40, 'a');
            s[at] = static_cast<char>(c);
            const std::string got = read_as(Kind::String, "\"" + s + "\"");
            // Every other byte must fail in this setting. A quote ends the string early and leaves
            // trailing characters; a backslash is followed by a, which is no escape, or at
            // position 39 escapes the closing quote; a byte below 0x20 is a control character; and
            // one from 0x80 up has no partner byte, so it is not valid UTF-8.
            const bool kept = c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
            if (kept)
                ASSERT_EQ(got, "[" + s + "]") << "byte " << c << " at " << at;
            else
                ASSERT_TRUE(got.starts_with("error: ")) << "byte " << c << " at " << at << ": " << got;
        }
    }
    // A two-byte character across every place of the scan's blocks.
    for (std::size_t at = 0; at < 39; ++at) {
        std::string s(40, 'a');
        // Replaces two bytes with two, so the length stays 40. The last start is 38, which fills
        // positions 38 and 39.
        s.replace(at, 2, "\xC3\xA9");
        ASSERT_EQ(read_as(Kind::String, "\"" + s + "\""), "[" + s + "]") << at;
    }
}

// Compares the writer with a plain byte-by-byte model. A length of 19 is not a multiple of any
// power of two above 1, so a writer working in such blocks also has to handle a shorter tail.
TEST(JsonWriter, EscapesFoundAtEveryPositionOfAWord)
{
    auto naive = [](std::string_view s) {
        std::string out = "\"";
        // unsigned char matters: with a signed char, bytes from 0x80 up would be negative and fall
        // into the c < 0x20 branch.
        for (unsigned char c : s) {
            if (c == '"') out += "\\\"";
            else if (c == '\\') out += "\\\\";
            else if (c == '\b') out += "\\b";
            else if (c == '\t') out += "\\t";
            else if (c == '\n') out += "\\n";
            else if (c == '\f') out += "\\f";
            else if (c == '\r') out += "\\r";
            else if (c < 0x20) out += "\\u00" + std::string(1, "0123456789abcdef"[c >> 4]) + "0123456789abcdef"[c & 15];
            else out.push_back(static_cast<char>(c));
        }
        return out + "\"";
    };
    for (int c = 0; c < 256; ++c) {
        for (std::size_t at = 0; at < 19; ++at) {
            std::string s(19, 'a');
            s[at] = static_cast<char>(c);
            json::Writer w;
            w.string(s);
            // Bytes from 0x80 up are expected unchanged, even alone, so the writer does not check
            // for valid UTF-8 as the reader does.
            ASSERT_EQ(w.text(), naive(s)) << "byte " << c << " at " << at;
        }
    }
}
