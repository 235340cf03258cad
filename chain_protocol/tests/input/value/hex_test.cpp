// Hex text to bytes: every character of either case and every other byte
// value, in both places of a digit pair, and the lengths it refuses.

#include <gtest/gtest.h>

#include <string>

#include "chain_protocol/src/value/txid.hpp"

namespace {

int digit_value(int c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

TEST(Hex, EveryCharacterInEitherPlaceOfAPair)
{
    for (int c = 0; c < 256; ++c) {
        SCOPED_TRACE(c);
        const char ch = static_cast<char>(c);
        const int value = digit_value(c);
        for (const bool high : {true, false}) {
            // A long text, so that the character sits among many good pairs.
            std::string text(64, 'a');
            text[high ? 30 : 31] = ch;
            const auto bytes = chain::from_hex(text);
            if (value < 0) {
                EXPECT_FALSE(bytes.has_value());
                continue;
            }
            ASSERT_TRUE(bytes.has_value());
            ASSERT_EQ(bytes->size(), 32u);
            EXPECT_EQ((*bytes)[15], high ? value << 4 | 0xa : 0xa0 | value);
            EXPECT_EQ((*bytes)[0], 0xaa);
        }
    }
}

// Long texts are read many digits at a time and short ends one pair at a
// time: a bad character is found wherever it stands, and every good text of
// every length decodes as one pair at a time would.
TEST(Hex, BadCharacterAtEveryPositionOfEveryLength)
{
    for (std::size_t pairs = 0; pairs <= 40; ++pairs) {
        std::string text;
        std::vector<std::uint8_t> expected;
        for (std::size_t i = 0; i < pairs; ++i) {
            const auto b = static_cast<std::uint8_t>(i * 37 + 11);
            expected.push_back(b);
            text += "0123456789abcdef"[b >> 4];
            text += "0123456789ABCDEF"[b & 15];
        }
        ASSERT_EQ(chain::from_hex(text), expected) << pairs << " pairs";
        for (std::size_t at = 0; at < text.size(); ++at) {
            for (const char bad : {'g', 'G', '/', ':', '@', '`', ' ', '\0', '\x80', '\xff'}) {
                std::string broken = text;
                broken[at] = bad;
                EXPECT_FALSE(chain::from_hex(broken).has_value()) << pairs << " pairs, byte " << int(bad) << " at " << at;
            }
        }
    }
}

TEST(Hex, LengthsAndWholeTexts)
{
    EXPECT_EQ(chain::from_hex(""), std::vector<std::uint8_t>{});
    EXPECT_FALSE(chain::from_hex("a").has_value());
    EXPECT_FALSE(chain::from_hex("abc").has_value());
    EXPECT_EQ(chain::from_hex("00ff7F80Aa"), (std::vector<std::uint8_t>{0x00, 0xff, 0x7f, 0x80, 0xaa}));
    EXPECT_EQ(chain::to_hex(*chain::from_hex("0123456789abcdefABCDEF")), "0123456789abcdefabcdef");
}

}  // namespace
