#include <gtest/gtest.h>

#include "platform/src/text.hpp"

using platform::trim_unicode_whitespace;

TEST(TrimUnicodeWhitespace, Table)
{
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"", ""},
        {"  a b  ", "a b"},
        {"\t\n\v\f\r x \r\n", "x"},
        {"\xC2\x85" "x" "\xC2\xA0", "x"},                 // NEL and no-break space
        {"\xE2\x80\x83" "x" "\xE2\x80\xA8\xE3\x80\x80", "x"},  // em space, line separator, ideographic space
        {"\xE2\x80\x8B" "x", "\xE2\x80\x8B" "x"},          // zero-width space is not white space
        {"\xFF x \xFF", "\xFF x \xFF"},                    // invalid bytes stay
        {" \xC2", "\xC2"},                                 // truncated sequence at the end
        {"\xE2\x80\x83", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(trim_unicode_whitespace(c.in), c.out) << c.in;
}

TEST(Utf8Lossy, ReplacesInvalidSequences)
{
    EXPECT_EQ(platform::utf8_lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(platform::utf8_lossy("\xC3\xA9"), "\xC3\xA9");
    EXPECT_TRUE(platform::is_valid_utf8("\xC3\xA9"));
    EXPECT_FALSE(platform::is_valid_utf8("\xED\xA0\x80"));  // a lone surrogate
}

TEST(TrimUnicodeWhitespace, ArbitraryBytesNeverBreakIt)
{
    std::uint64_t s = 12345;
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        for (int j = 0, n = static_cast<int>(s >> 60); j < n; ++j) {
            s = s * 6364136223846793005ull + 1442695040888963407ull;
            const unsigned char pool[] = {' ', 'a', 0xC2, 0x85, 0xA0, 0xE2, 0x80, 0x83, 0xFF, 0xE3, 0x09};
            text.push_back(static_cast<char>(pool[(s >> 33) % sizeof pool]));
        }
        auto t = trim_unicode_whitespace(text);
        ASSERT_LE(t.size(), text.size());
        ASSERT_NE(text.find(t), std::string::npos);
    }
}
