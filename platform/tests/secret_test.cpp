#include <gtest/gtest.h>

#include "platform/src/secret.hpp"

TEST(Secrets, CtEqualAndMoves)
{
    platform::SecretBytes a(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("abc"), 3));
    auto b = a.clone();
    EXPECT_TRUE(platform::ct_equal(a.span(), b.span()));
    b[0] = 'x';
    EXPECT_FALSE(platform::ct_equal(a.span(), b.span()));
    EXPECT_FALSE(platform::ct_equal(a.span(), std::span<const std::uint8_t>()));
    platform::SecretBytes moved = std::move(a);
    EXPECT_EQ(moved.size(), 3u);
    EXPECT_TRUE(a.empty());  // NOLINT: a moved-from secret is left empty

    platform::SecretString s("pass");
    s.append(std::string(100, 'x'));
    EXPECT_EQ(s.size(), 104u);
    EXPECT_EQ(s.view().substr(0, 4), "pass");
}
