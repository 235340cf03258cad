#include <gtest/gtest.h>

#include "protocol/src/script/script.hpp"
#include "protocol/src/transaction/fee.hpp"
#include "protocol/tests/transaction/vectors.hpp"

using namespace protocol::script;
using protocol::tx::conventional_fee;
using protocol::tx::TxShape;
using txtest::hex;
using txtest::unhex;

TEST(Scripts, StandardShapesAndTheirRecognition)
{
    Hash160 h;
    for (std::size_t i = 0; i < h.size(); ++i) h[i] = static_cast<std::uint8_t>(i);
    const auto p2pkh = p2pkh_script(h);
    const auto p2sh = p2sh_script(h);
    EXPECT_EQ(hex(p2pkh), "76a914000102030405060708090a0b0c0d0e0f1011121388ac");
    EXPECT_EQ(hex(p2sh), "a914000102030405060708090a0b0c0d0e0f1011121387");
    EXPECT_EQ(script_address(p2pkh), (ScriptAddress{ScriptKind::P2pkh, h}));
    EXPECT_EQ(script_address(p2sh), (ScriptAddress{ScriptKind::P2sh, h}));
    EXPECT_EQ(address_script(*script_address(p2sh)), p2sh);

    const char* others[] = {
        "",
        "76a914000102030405060708090a0b0c0d0e0f1011121388",      // cut short
        "76a914000102030405060708090a0b0c0d0e0f1011121388acac",  // one byte more
        "76a913000102030405060708090a0b0c0d0e0f10111288ac",      // 19-byte push
        "76a914000102030405060708090a0b0c0d0e0f1011121387ac",    // OP_EQUAL in place of OP_EQUALVERIFY
        "a914000102030405060708090a0b0c0d0e0f1011121388",        // OP_EQUALVERIFY in place of OP_EQUAL
        "a914000102030405060708090a0b0c0d0e0f101112138700",      // trailing byte
        "2102000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1fac",  // pay to public key
        "6a0401020304",                                            // OP_RETURN data
    };
    for (const char* s : others) EXPECT_FALSE(script_address(unhex(s))) << s;
}

TEST(Scripts, P2pkhSignatureScript)
{
    const std::vector<std::uint8_t> sig(71, 0x30), key(33, 0x02);
    auto s = p2pkh_script_sig(sig, key);
    ASSERT_TRUE(s);
    ASSERT_EQ(s->size(), 1 + 71 + 1 + 33u);
    EXPECT_EQ((*s)[0], 71);
    EXPECT_EQ((*s)[72], 33);
    EXPECT_FALSE(p2pkh_script_sig({}, key));
    EXPECT_FALSE(p2pkh_script_sig(std::vector<std::uint8_t>(76, 1), key));
}

TEST(Zip317, ConventionalFeeOfTransactionShapes)
{
    struct Case {
        const char* name;
        TxShape shape;
        std::uint64_t fee;
    };
    const Case cases[] = {
        {"nothing still pays the grace actions", {}, 10'000},
        {"one in, two out", {1, 2, 0, 0, 0, 0}, 10'000},
        {"three in, one out", {3, 1, 0, 0, 0, 0}, 15'000},
        {"shielding one input into padded outputs", {1, 0, 0, 2, 0, 0}, 15'000},
        {"one note to a t-address, outputs padded", {0, 1, 1, 2, 0, 0}, 15'000},
        {"spends count when they outnumber outputs", {0, 0, 5, 2, 0, 0}, 25'000},
        {"150 inputs", {150, 2, 0, 0, 0, 0}, 750'000},
        {"joinsplits count twice", {0, 0, 0, 0, 2, 0}, 20'000},
        {"orchard actions", {0, 0, 0, 0, 0, 3}, 15'000},
        {"everything", {4, 6, 1, 2, 1, 1}, 55'000},
    };
    for (const auto& c : cases) {
        auto fee = conventional_fee(c.shape);
        ASSERT_TRUE(fee) << c.name;
        EXPECT_EQ(*fee, c.fee) << c.name;
    }
    // The fee never exceeds MAX_MONEY and never wraps.
    EXPECT_FALSE(conventional_fee(TxShape{SIZE_MAX, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(conventional_fee(TxShape{0, 0, 0, 0, 0, 420'000'000'001}));
    EXPECT_TRUE(conventional_fee(TxShape{0, 0, 0, 0, 0, 420'000'000'000}));
}
