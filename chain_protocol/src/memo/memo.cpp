#include "chain_protocol/src/memo/memo.hpp"

#include <algorithm>

#include "platform/src/text.hpp"

namespace chain {

namespace {

constexpr std::uint8_t EMPTY_MARKER = 0xF6;
constexpr std::uint8_t RAW_MARKER = 0xFF;
constexpr std::uint8_t LAST_TEXT_BYTE = 0xF4;

// The position of the first invalid UTF-8 sequence, or none.
std::optional<std::size_t> utf8_error_position(std::string_view bytes)
{
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t start = pos;
        if (!platform::next_code_point(bytes, pos)) return start;
    }
    return std::nullopt;
}

}  // namespace

std::string MemoError::message() const
{
    switch (kind) {
    case Kind::NotUtf8: return "memo is not valid UTF-8 at byte " + std::to_string(detail);
    case Kind::TooLong: return "memo of " + std::to_string(detail) + " bytes is longer than 512 bytes";
    }
    return "memo error";
}

EncodedMemo empty_memo() noexcept
{
    EncodedMemo field{};
    field[0] = EMPTY_MARKER;
    return field;
}

EncodedMemo encode_memo(const DecodedMemo& memo)
{
    return std::visit(
        [](const auto& m) -> EncodedMemo {
            using T = std::decay_t<decltype(m)>;
            EncodedMemo field{};
            if constexpr (std::is_same_v<T, DecodedMemo::Empty>) {
                field = empty_memo();
            } else if constexpr (std::is_same_v<T, DecodedMemo::Text>) {
                // A Text holds at most 512 bytes; anything beyond would be a
                // broken caller, and is cut rather than overflowing.
                std::copy_n(m.text.begin(), std::min(m.text.size(), MEMO_SIZE), field.begin());
            } else if constexpr (std::is_same_v<T, DecodedMemo::Reserved>) {
                field = m.field;
            } else {
                field[0] = RAW_MARKER;
                std::copy(m.bytes.begin(), m.bytes.end(), field.begin() + 1);
            }
            return field;
        },
        memo.value);
}

EncodedMemo encode_memo(DecodedMemo&& memo)
{
    if (auto* reserved = std::get_if<DecodedMemo::Reserved>(&memo.value)) return std::move(reserved->field);
    return encode_memo(static_cast<const DecodedMemo&>(memo));
}

std::expected<DecodedMemo, MemoError> decode_memo(const EncodedMemo& field)
{
    // 1. 0xFF: arbitrary bytes.
    if (field[0] == RAW_MARKER) {
        DecodedMemo::RawBytes raw{};
        std::copy(field.begin() + 1, field.end(), raw.bytes.begin());
        return DecodedMemo{raw};
    }
    // 2. The exact empty form.
    if (field[0] == EMPTY_MARKER && std::all_of(field.begin() + 1, field.end(), [](std::uint8_t b) { return b == 0; }))
        return DecodedMemo{DecodedMemo::Empty{}};
    // 3. Every other marker from 0xF5 up is reserved and kept whole.
    if (field[0] > LAST_TEXT_BYTE) return DecodedMemo{DecodedMemo::Reserved{field}};
    // 4. Text up to its last non-zero byte.
    std::size_t end = MEMO_SIZE;
    while (end > 0 && field[end - 1] == 0) --end;
    const std::string_view text(reinterpret_cast<const char*>(field.data()), end);
    if (auto bad = utf8_error_position(text)) return std::unexpected(MemoError{MemoError::Kind::NotUtf8, *bad});
    return DecodedMemo{DecodedMemo::Text{std::string(text)}};
}

std::expected<DecodedMemo, MemoError> decode_memo(EncodedMemo&& field)
{
    return decode_memo(static_cast<const EncodedMemo&>(field));
}

std::expected<EncodedMemo, MemoError> memo_from_slice(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() > MEMO_SIZE) return std::unexpected(MemoError{MemoError::Kind::TooLong, bytes.size()});
    EncodedMemo field{};
    std::copy(bytes.begin(), bytes.end(), field.begin());
    return field;
}

std::expected<DecodedMemo, MemoError> memo_from_text(std::string_view text)
{
    if (text.empty()) return DecodedMemo{DecodedMemo::Empty{}};
    if (text.size() > MEMO_SIZE) return std::unexpected(MemoError{MemoError::Kind::TooLong, text.size()});
    // A Text always holds UTF-8: bytes that are not would reach the recipient
    // as a field that no longer decodes.
    if (auto bad = utf8_error_position(text)) return std::unexpected(MemoError{MemoError::Kind::NotUtf8, *bad});
    return DecodedMemo{DecodedMemo::Text{std::string(text)}};
}

}  // namespace chain
