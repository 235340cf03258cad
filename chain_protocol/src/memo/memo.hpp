#pragma once
// The 512-byte memo field of a Sapling output (ZIP-302): building it for an
// outgoing payment and classifying a received one.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace chain {

inline constexpr std::size_t MEMO_SIZE = 512;

// The field exactly as it travels in a note.
using EncodedMemo = std::array<std::uint8_t, MEMO_SIZE>;

struct DecodedMemo {
    // 0xF6 followed by 511 zero bytes.
    struct Empty {
        bool operator==(const Empty&) const = default;
    };
    // UTF-8 text of at most 512 bytes, zero-padded in the field.
    struct Text {
        std::string text;
        bool operator==(const Text&) const = default;
    };
    // First byte 0xF5 to 0xFE (other than the exact Empty form): all 512
    // bytes, kept as received.
    struct Reserved {
        EncodedMemo field;
        bool operator==(const Reserved&) const = default;
    };
    // First byte 0xFF: the 511 bytes after it.
    struct RawBytes {
        std::array<std::uint8_t, MEMO_SIZE - 1> bytes;
        bool operator==(const RawBytes&) const = default;
    };

    std::variant<Empty, Text, Reserved, RawBytes> value;

    bool operator==(const DecodedMemo&) const = default;
};

struct MemoError {
    enum class Kind : std::uint8_t {
        NotUtf8,  // detail: the byte position where the text stops being valid UTF-8
        TooLong,  // detail: the byte length that exceeded 512
    };
    Kind kind;
    std::size_t detail;

    bool operator==(const MemoError&) const = default;
    // A short text for logs; it is not shown to the user.
    std::string message() const;
};

// The Empty field, for outputs without a memo.
EncodedMemo empty_memo() noexcept;

EncodedMemo encode_memo(const DecodedMemo& memo);
// Hands a Reserved memo's stored field back without copying it again.
EncodedMemo encode_memo(DecodedMemo&& memo);

[[nodiscard]] std::expected<DecodedMemo, MemoError> decode_memo(const EncodedMemo& field);
[[nodiscard]] std::expected<DecodedMemo, MemoError> decode_memo(EncodedMemo&& field);

// Up to 512 bytes, zero-padded; more gives TooLong with the length.
[[nodiscard]] std::expected<EncodedMemo, MemoError> memo_from_slice(std::span<const std::uint8_t> bytes);

// Empty for the empty text, TooLong for more than 512 bytes, NotUtf8 for
// bytes that are not UTF-8, else Text.
[[nodiscard]] std::expected<DecodedMemo, MemoError> memo_from_text(std::string_view text);

}  // namespace chain
