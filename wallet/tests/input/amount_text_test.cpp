/*
 * Checks that parse_amount ignores surrounding whitespace and that a refusal quotes the trimmed
 * text.
 */
#include <gtest/gtest.h>

#include "wallet/src/amount_text.hpp"

TEST(WalletParseAmount, RefusalIsInvalidAmountWithTheTrimmedText)
{
    EXPECT_EQ(wallet::parse_amount(" 1.5\n").value(), 150'000'000U);
    // E2 80 83 is U+2003, so Unicode spaces are trimmed too.
    for (const auto& [input, shown] : {std::pair{"  abc \n", "abc"}, {"\xE2\x80\x83-1 ", "-1"}, {"  ", ""}, {" 1\xFF ", "1\xEF\xBF\xBD"}}) {
        auto got = wallet::parse_amount(input);
        ASSERT_FALSE(got.has_value()) << input;
        EXPECT_EQ(got.error().kind(), wallet::WalletErrorKind::InvalidAmount);
        EXPECT_EQ(got.error().display(), std::string("invalid amount: ") + shown);
    }
}
