// The recipient of a send as the user types it: trimming, the network's
// Sapling and transparent addresses, and the memo rules.

#include "wallet/src/shield/recipient.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "chain_protocol/src/memo/memo.hpp"
#include "chain_protocol/src/value/txid.hpp"
#include "wallet/tests/support/send_fixtures.hpp"

using namespace wallet;
using chain::Network;

namespace {

// A row with a kind must parse and a row without one must fail.
struct Case {
    const char* name;
    std::string address;
    // Absent and empty are tested apart: a Sapling recipient gets the empty memo from both, and a
    // transparent one accepts the empty text as no memo.
    std::optional<std::string> memo;
    // expected: the kind and memo text, or the error variant and text
    std::optional<Recipient::Kind> kind;
    // In a failing row an empty string means that only the error's kind is checked, not its text.
    std::string memo_text_or_error;
    WalletErrorKind error = WalletErrorKind::Internal;
};

// Meant only for rows that must parse: the result of memo_from_text is dereferenced unchecked, so
// the text has to be UTF-8 of at most 512 bytes.
std::string memo_hex_of(const std::string& text)
{
    return chain::to_hex(chain::encode_memo(*chain::memo_from_text(text)));
}

TEST(Recipient, AddressesAndMemos)
{
    const std::string z = wallet_tests::stranger_sapling_address(Network::Regtest);
    const std::string t = wallet_tests::stranger_t_address(Network::Regtest);
    const std::string max_memo(512, 'm');
    const std::string long_memo(513, 'm');
    // The two-byte character ends exactly on the limit, so losing one byte would split it.
    const std::string utf8_max = std::string(510, 'a') + "\xC3\xA9";  // 512 bytes, 511 characters

    // Trimming covers the ideographic space U+3000 as well as ASCII blanks, and the error for a
    // bad address gives the trimmed text: " nonsense " is reported as "nonsense".
    const Case cases[] = {
        {"Sapling without memo", z, std::nullopt, Recipient::Kind::Sapling, ""},
        {"Sapling with empty memo", z, "", Recipient::Kind::Sapling, ""},
        {"Sapling with a text memo", z, "thanks", Recipient::Kind::Sapling, "thanks"},
        {"Sapling with 512 bytes", z, max_memo, Recipient::Kind::Sapling, max_memo},
        {"Sapling with 512 bytes of two-byte UTF-8", z, utf8_max, Recipient::Kind::Sapling, utf8_max},
        {"Sapling with 513 bytes", z, long_memo, std::nullopt, "memo is longer than 512 bytes",
         WalletErrorKind::InvalidAmount},
        {"Sapling memo that is not UTF-8", z, std::string("\xFF\xFE"), std::nullopt, "memo is not UTF-8 text",
         WalletErrorKind::InvalidAmount},
        {"Sapling with spaces and line breaks", "  \n" + z + "\t\r\n ", "hi", Recipient::Kind::Sapling, "hi"},
        {"transparent", t, std::nullopt, Recipient::Kind::Transparent, ""},
        {"transparent with empty memo", "\u3000" + t + " ", "", Recipient::Kind::Transparent, ""},
        {"transparent with a memo", t, "x", std::nullopt, "a memo needs a shielded (Sapling) recipient",
         WalletErrorKind::InvalidAddress},
        {"garbage", " nonsense ", std::nullopt, std::nullopt, "nonsense", WalletErrorKind::InvalidAddress},
        {"transparent of another network", wallet_tests::stranger_t_address(Network::Mainnet), std::nullopt,
         std::nullopt, "", WalletErrorKind::WrongNetwork},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto memo = c.memo ? std::optional<std::string_view>(*c.memo) : std::nullopt;
        auto r = parse_recipient(Network::Regtest, c.address, memo);
        if (c.kind) {
            ASSERT_TRUE(r) << r.error().display();
            EXPECT_EQ(r->kind, *c.kind);
            EXPECT_EQ(r->address, *c.kind == Recipient::Kind::Sapling ? z : t);
            if (*c.kind == Recipient::Kind::Sapling) {
                // The field is padded to 512 bytes, so it takes 1024 digits however short the text
                // is.
                EXPECT_EQ(r->memo_hex.size(), 1024u);
                EXPECT_EQ(r->memo_hex, memo_hex_of(c.memo_text_or_error));
            } else {
                EXPECT_TRUE(r->memo_hex.empty());
            }
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().kind(), c.error);
            if (!c.memo_text_or_error.empty()) {
                EXPECT_EQ(r.error().text(), c.memo_text_or_error);
            }
        }
    }
}

// The table above takes its expected hex from the encoder, so a change there would go unseen. This
// literal fixes the form itself: byte f6 and 511 zero bytes, 2 + 1022 = 1024 digits.
TEST(Recipient, EmptyMemoIsTheEmptyMemoField)
{
    auto r = parse_recipient(Network::Regtest, wallet_tests::stranger_sapling_address(Network::Regtest), "");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->memo_hex, "f6" + std::string(1022, '0'));
}

}  // namespace
