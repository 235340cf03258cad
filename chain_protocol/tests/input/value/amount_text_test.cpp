#include <gtest/gtest.h>

#include "chain_protocol/src/value/amount.hpp"

using chain::MAX_MONEY;

namespace {

struct ParseCase {
    const char* input;
    std::optional<std::uint64_t> zats;
};

const ParseCase PARSE_CASES[] = {
    {"1", 100'000'000},
    {"1.5", 150'000'000},
    {".5", 50'000'000},
    {"5.", 500'000'000},
    {"0.00000001", 1},
    {" 2.25\n", 225'000'000},
    {"007", 700'000'000},
    {"0", 0},
    {"21000000", MAX_MONEY},
    {"\xE2\x80\x83" "3\xE3\x80\x80", 300'000'000},  // em space and ideographic space
    {"", std::nullopt},
    {" \t\n", std::nullopt},
    {".", std::nullopt},
    {"-1", std::nullopt},
    {"+1", std::nullopt},
    {"1,5", std::nullopt},
    {"1 000", std::nullopt},
    {"1e8", std::nullopt},
    {"1.2.3", std::nullopt},
    {"0.000000001", std::nullopt},
    {"21000000.00000001", std::nullopt},
    {"99999999999999999999", std::nullopt},
    {"200000000000", std::nullopt},
    {"\xEF\xBC\x91", std::nullopt},  // full-width digit one
};

}  // namespace

TEST(ParseAmount, Table)
{
    for (const auto& c : PARSE_CASES) {
        auto got = chain::parse_amount(c.input);
        if (c.zats) {
            ASSERT_TRUE(got.has_value()) << c.input;
            EXPECT_EQ(*got, *c.zats) << c.input;
        } else {
            EXPECT_FALSE(got.has_value()) << c.input;
        }
    }
}

TEST(ParseAmount, RefusalCarriesTrimmedText)
{
    auto got = chain::parse_amount("  abc \n");
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().trimmed, "abc");
}

TEST(ParseAmount, NeverFailsOnArbitraryBytes)
{
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    const char alphabet[] = "0123456789. \t\n-+e,\xC2\xA0\xE2\x80\x83\xFF";
    for (int i = 0; i < 20000; ++i) {
        std::string s;
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        int len = static_cast<int>(state % 24);
        for (int j = 0; j < len; ++j) {
            state ^= state << 13, state ^= state >> 7, state ^= state << 17;
            s.push_back(alphabet[state % (sizeof alphabet - 1)]);
        }
        auto got = chain::parse_amount(s);
        if (got) {
            EXPECT_LE(*got, MAX_MONEY);
            EXPECT_EQ(chain::parse_amount(chain::format_amount(*got)).value(), *got);
        }
    }
}
