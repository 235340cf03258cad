// Checked JSON values of outside texts: views of the text, read on demand.

#include "wallet/src/json/value.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wallet::json {
namespace {

TEST(JsonValue, MembersElementsAndScalars)
{
    auto v = Value::parse(R"( {"a":[1,"x\u00e9",{"b":null}],"n":-12,"u":18446744073709551615,"f":1.5e1,"t":true,"a":7} )");
    ASSERT_TRUE(v.has_value());
    EXPECT_TRUE(v->is_object());
    // The repeated name counts twice: a, n, u, f, t and a again make 6, though there are only five
    // names to find.
    EXPECT_EQ(v->size(), 6u);
    EXPECT_EQ(v->find("a")->raw(), "7");  // the last of a repeated name
    EXPECT_FALSE(v->find("missing").has_value());
    EXPECT_EQ(v->find("n")->integer(), -12);
    // The integer readers give nothing when the value does not fit: -12 has no unsigned form, and
    // 18446744073709551615, the largest 64-bit unsigned value, is too large for the signed reader.
    EXPECT_EQ(v->find("n")->non_negative_integer(), std::nullopt);
    EXPECT_EQ(v->find("u")->non_negative_integer(), UINT64_MAX);
    EXPECT_EQ(v->find("u")->integer(), std::nullopt);
    // 1.5e1 equals 15, yet written with a fraction and an exponent it is refused by the integer
    // reader; number() takes it.
    EXPECT_EQ(v->find("f")->non_negative_integer(), std::nullopt);
    EXPECT_EQ(v->find("f")->number(), 15.0);
    EXPECT_EQ(v->find("t")->boolean(), true);
    EXPECT_EQ(v->find("t")->string(), std::nullopt);

    auto arr = Value::parse(R"([1,"x\u00e9",{"b":null}])").value();
    std::vector<std::string> raws;
    arr.for_each_element([&](const Value& e) {
        raws.emplace_back(e.raw());
        return true;
    });
    EXPECT_EQ(raws, (std::vector<std::string>{"1", R"("x\u00e9")", R"({"b":null})"}));
    std::size_t seen = 0;
    // Returning false ends the walk: the first call finds 1 < 2 and goes on, the second finds 2 <
    // 2 untrue and stops, so the third element is not visited.
    arr.for_each_element([&](const Value&) { return ++seen < 2; });
    EXPECT_EQ(seen, 2u);

    Value second;
    // The element is copied out before the test for a string, so the walk stops with second
    // holding the middle element.
    arr.for_each_element([&](const Value& e) {
        second = e;
        return !e.is_string();
    });
    EXPECT_EQ(second.string(), "x\u00e9");
    EXPECT_EQ(second.plain_string(), std::nullopt);  // it holds an escape
    EXPECT_EQ(Value::parse(R"("abc")")->plain_string(), "abc");
    EXPECT_TRUE(Value().is_null());
}

TEST(JsonValue, TheTextIsCheckedOnce)
{
    struct Case {
        std::string text;
        std::string error;
    };
    // In the third text the object takes seven columns and the space the eighth, so x is at 9. The
    // byte 0xFF is in column 2, but the error names column 3, where the closing quotation mark is.
    const std::vector<Case> cases{
        {"", "EOF while parsing a value at line 1 column 0"},
        {"[1,]", "expected value at line 1 column 4"},
        {"{\"a\":1} x", "trailing characters at line 1 column 9"},
        {"\"\xFF\"", "invalid unicode code point at line 1 column 3"},
        {std::string(65, '['), "recursion limit exceeded at line 1 column 65"},
    };
    for (const auto& c : cases) {
        auto v = Value::parse(c.text);
        ASSERT_FALSE(v.has_value()) << c.text;
        EXPECT_EQ(v.error().text(), c.error);
    }
    // The default limit takes 64 nested arrays and no more; the second argument lowers it, so
    // three levels fail at 2.
    EXPECT_TRUE(Value::parse(std::string(64, '[') + std::string(64, ']')).has_value());
    EXPECT_FALSE(Value::parse("[[[]]]", 2).has_value());
}

}  // namespace
// Reading a checked text again, a string ends at its first quotation mark
// that no odd run of reverse solidi escapes: members and elements after
// strings of every such run are found, and each string reads back whole.
TEST(JsonValue, StringsEndWhereTheirEscapesSay)
{
    // {the string as JSON text, its decoded value}
    const std::vector<std::pair<std::string, std::string>> strings = {
        {R"("")", ""},
        {R"("\"")", "\""},
        {R"("\\")", "\\"},
        {R"("\\\"")", "\\\""},
        {R"("a\\\\")", "a\\\\"},
        {R"("\\\\\"\\")", "\\\\\"\\"},
        {R"("x\u0022y\"z")", "x\"y\"z"},
        {"\"" + std::string(100, '\\') + "\"", std::string(50, '\\')},
        {"\"" + std::string(101, '\\') + "\"\"", std::string(50, '\\') + "\""},
    };
    // Each text stands twice before a plain last member or element, so a string ended too early or
    // too late would spoil the second copy, the count or the final value. With 101 reverse solidi
    // the last one escapes the first quotation mark and the second mark closes the string.
    for (const auto& [text, decoded] : strings) {
        SCOPED_TRACE(text);
        auto object = Value::parse("{\"s\":" + text + ",\"t\":" + text + ",\"id\":7}");
        ASSERT_TRUE(object.has_value());
        EXPECT_EQ(object->size(), 3u);
        EXPECT_EQ(object->find("id")->non_negative_integer(), 7u);
        EXPECT_EQ(object->find("t")->string(), decoded);
        std::vector<std::string> names;
        object->for_each_member([&](const std::string& name, const Value&) { names.push_back(name); });
        EXPECT_EQ(names, (std::vector<std::string>{"s", "t", "id"}));

        auto array = Value::parse("[" + text + "," + text + ",1]");
        ASSERT_TRUE(array.has_value());
        EXPECT_EQ(array->size(), 3u);
        std::vector<std::string> raws;
        array->for_each_element([&](const Value& element) {
            // raw() keeps quotation marks and escapes as written, so the comparison is with the
            // JSON text, not the decoded value.
            raws.emplace_back(element.raw());
            return true;
        });
        EXPECT_EQ(raws, (std::vector<std::string>{text, text, "1"}));
    }
}

}  // namespace wallet::json
