#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "chain_protocol/src/memo/memo.hpp"

using chain::DecodedMemo;
using chain::EncodedMemo;
using chain::MEMO_SIZE;
using chain::MemoError;

namespace {

EncodedMemo field_of(std::initializer_list<std::pair<std::size_t, std::uint8_t>> bytes)
{
    EncodedMemo f{};
    for (auto [i, b] : bytes) f[i] = b;
    return f;
}

}  // namespace

TEST(Memo, TextEncodesZeroPaddedAndDecodesBack)
{
    auto memo = chain::memo_from_text("hi");
    ASSERT_TRUE(memo);
    const auto field = chain::encode_memo(*memo);
    EXPECT_EQ(field[0], 0x68);
    EXPECT_EQ(field[1], 0x69);
    for (std::size_t i = 2; i < MEMO_SIZE; ++i) ASSERT_EQ(field[i], 0) << i;
    auto back = chain::decode_memo(field);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, (DecodedMemo{DecodedMemo::Text{"hi"}}));
}

TEST(Memo, TextLengthLimit)
{
    const std::string full(MEMO_SIZE, 'x');
    auto memo = chain::memo_from_text(full);
    ASSERT_TRUE(memo);
    const auto field = chain::encode_memo(*memo);
    EXPECT_EQ(std::string(field.begin(), field.end()), full);
    EXPECT_EQ(chain::decode_memo(field), *memo);

    EXPECT_EQ(chain::memo_from_text(full + "x").error(), (MemoError{MemoError::Kind::TooLong, 513}));
    // A multi-byte character counts by its bytes.
    EXPECT_EQ(chain::memo_from_text(std::string(511, 'x') + "\xC3\xA9").error().detail, 513u);
    // Bytes that are not UTF-8 never become a Text; the length is checked first.
    EXPECT_EQ(chain::memo_from_text("ab\xC3\x28").error(), (MemoError{MemoError::Kind::NotUtf8, 2}));
    EXPECT_EQ(chain::memo_from_text(full + "\xFF").error().kind, MemoError::Kind::TooLong);
}

TEST(Memo, EmptyTextIsTheEmptyMemoNotZeros)
{
    auto memo = chain::memo_from_text("");
    ASSERT_TRUE(memo);
    EXPECT_TRUE(std::holds_alternative<DecodedMemo::Empty>(memo->value));
    EXPECT_EQ(chain::encode_memo(*memo), chain::empty_memo());
    EXPECT_EQ(chain::empty_memo(), field_of({{0, 0xF6}}));
    EXPECT_EQ(chain::decode_memo(chain::empty_memo()), (DecodedMemo{DecodedMemo::Empty{}}));
}

TEST(Memo, DecodingTable)
{
    struct Case {
        const char* what;
        EncodedMemo field;
        int kind;  // variant index, or -1 for NotUtf8
    };
    const Case cases[] = {
        {"all zeros: empty text", field_of({}), 1},
        {"0xF6 then zeros: empty", field_of({{0, 0xF6}}), 0},
        {"0xF6 then one byte: reserved", field_of({{0, 0xF6}, {1, 0x01}}), 2},
        {"0xF6 then a byte at the end: reserved", field_of({{0, 0xF6}, {511, 0x80}}), 2},
        {"0xF5: reserved", field_of({{0, 0xF5}}), 2},
        {"0xFE: reserved", field_of({{0, 0xFE}, {5, 9}}), 2},
        {"0xFF: raw bytes", field_of({{0, 0xFF}}), 3},
        {"0xFF with data: raw bytes", field_of({{0, 0xFF}, {1, 0xF6}, {511, 1}}), 3},
        {"0xF4 alone: not UTF-8", field_of({{0, 0xF4}}), -1},
        {"invalid sequence before trailing zeros", field_of({{0, 'a'}, {1, 0xC3}, {2, 0x28}}), -1},
        {"zero inside the text is kept", field_of({{0, 'a'}, {1, 0}, {2, 'b'}}), 1},
        {"four-byte character", field_of({{0, 0xF0}, {1, 0x9F}, {2, 0x98}, {3, 0x80}}), 1},
    };
    for (const auto& c : cases) {
        auto got = chain::decode_memo(c.field);
        if (c.kind < 0) {
            ASSERT_FALSE(got) << c.what;
            EXPECT_EQ(got.error().kind, MemoError::Kind::NotUtf8) << c.what;
            continue;
        }
        ASSERT_TRUE(got) << c.what;
        EXPECT_EQ(static_cast<int>(got->value.index()), c.kind) << c.what;
        // Every decoded memo encodes back to the identical field, except a
        // text, which loses nothing but its padding.
        EXPECT_EQ(chain::encode_memo(*got), c.field) << c.what;
    }
    auto inner = chain::decode_memo(field_of({{0, 'a'}, {1, 0}, {2, 'b'}}));
    EXPECT_EQ(std::get<DecodedMemo::Text>(inner->value).text, std::string("a\0b", 3));
    auto bad = chain::decode_memo(field_of({{0, 'a'}, {1, 'b'}, {2, 0xC3}, {3, 0x28}}));
    EXPECT_EQ(bad.error().detail, 2u);
}

TEST(Memo, RawBytesAndReservedKeepTheirBytes)
{
    EncodedMemo field{};
    for (std::size_t i = 0; i < MEMO_SIZE; ++i) field[i] = static_cast<std::uint8_t>(i * 7);
    field[0] = 0xFF;
    auto raw = chain::decode_memo(field);
    ASSERT_TRUE(raw);
    const auto& bytes = std::get<DecodedMemo::RawBytes>(raw->value).bytes;
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), field.begin() + 1));

    field[0] = 0xFA;
    auto reserved = chain::decode_memo(EncodedMemo(field));
    ASSERT_TRUE(reserved);
    EXPECT_EQ(chain::encode_memo(std::move(*reserved)), field);
}

TEST(Memo, FromSlice)
{
    EXPECT_EQ(chain::memo_from_slice({}), EncodedMemo{});
    std::vector<std::uint8_t> full(MEMO_SIZE, 0xAB);
    auto f = chain::memo_from_slice(full);
    ASSERT_TRUE(f);
    EXPECT_TRUE(std::equal(full.begin(), full.end(), f->begin()));
    full.push_back(1);
    EXPECT_EQ(chain::memo_from_slice(full).error(), (MemoError{MemoError::Kind::TooLong, 513}));
}

TEST(Memo, RandomAndMutatedFieldsGiveAValueOrAnError)
{
    const auto seed = std::random_device{}();
    std::printf("memo fuzz seed %u\n", seed);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 3000; ++round) {
        EncodedMemo field{};
        const auto style = round % 3;
        if (style == 0) {
            for (auto& b : field) b = static_cast<std::uint8_t>(byte(rng));
        } else {
            // A valid text or marker with a few bytes changed.
            field = style == 1 ? chain::encode_memo(*chain::memo_from_text("payment for invoice 42 \xE2\x82\xAC"))
                               : chain::empty_memo();
            for (int k = byte(rng) % 4; k >= 0; --k) field[static_cast<std::size_t>(byte(rng)) * 2] = static_cast<std::uint8_t>(byte(rng));
        }
        auto got = chain::decode_memo(field);
        if (!got) {
            EXPECT_EQ(got.error().kind, MemoError::Kind::NotUtf8);
        } else if (!std::holds_alternative<DecodedMemo::Text>(got->value)) {
            EXPECT_EQ(chain::encode_memo(*got), field);
        }
    }
}
