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

TEST(Secrets, NoCopyOfATextStaysBehind)
{
    // Short texts live inside the string object, so a move copies them out
    // and the source's own buffer must be wiped; a pointer taken before the
    // move still sees that buffer.
    const std::string_view zeros("\0\0\0\0\0\0\0", 7);
    auto still_holds_secret = [&](const char* buffer) { return std::string_view(buffer, 7) != zeros; };

    platform::SecretString a("hunter2");
    const char* a_buffer = a.data();
    platform::SecretString b = std::move(a);
    EXPECT_EQ(b.view(), "hunter2");
    EXPECT_FALSE(still_holds_secret(a_buffer));

    const char* b_buffer = b.data();
    platform::SecretString c("other");
    c = std::move(b);
    EXPECT_EQ(c.view(), "hunter2");
    EXPECT_FALSE(still_holds_secret(b_buffer));

    std::string plain = "hunter2";
    const char* plain_buffer = plain.data();
    platform::SecretString d(std::move(plain));
    EXPECT_EQ(d.view(), "hunter2");
    EXPECT_FALSE(still_holds_secret(plain_buffer));

    // A short text that shrank is wiped over the whole buffer, not only its size.
    std::string shrunk(7, 'k');
    const char* shrunk_buffer = shrunk.data();
    shrunk.resize(3);
    platform::wipe(shrunk);
    EXPECT_TRUE(shrunk.empty());
    EXPECT_FALSE(still_holds_secret(shrunk_buffer));
}
