#pragma once
// Amounts in zatoshis, bounded by MAX_MONEY, with arithmetic that fails
// instead of wrapping, and their text form.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace chain {

inline constexpr std::uint64_t COIN = 100'000'000;
inline constexpr std::uint64_t MAX_MONEY = 2'100'000'000'000'000;  // 21,000,000 coins
inline constexpr std::string_view TICKER = "VLN";

enum class AmountError : std::uint8_t { Overflow, Underflow };

// 0 to MAX_MONEY inclusive.
class Amount {
public:
    constexpr Amount() = default;
    [[nodiscard]] static std::expected<Amount, AmountError> from_u64(std::uint64_t zats) noexcept;
    [[nodiscard]] static std::expected<Amount, AmountError> from_i64(std::int64_t zats) noexcept;
    static constexpr Amount zero() noexcept { return Amount(); }
    constexpr std::uint64_t zats() const noexcept { return m_zats; }

    // None when the exact result exceeds MAX_MONEY or 64 bits.
    [[nodiscard]] std::optional<Amount> checked_add(Amount other) const noexcept;
    [[nodiscard]] std::optional<Amount> checked_mul(std::uint64_t count) const noexcept;

    auto operator<=>(const Amount&) const = default;

private:
    constexpr explicit Amount(std::uint64_t z) : m_zats(z) {}
    std::uint64_t m_zats = 0;
};

// -MAX_MONEY to MAX_MONEY inclusive.
class SignedAmount {
public:
    constexpr SignedAmount() = default;
    [[nodiscard]] static std::expected<SignedAmount, AmountError> from_i64(std::int64_t zats) noexcept;
    static SignedAmount from_amount(Amount a) noexcept { return SignedAmount(static_cast<std::int64_t>(a.zats())); }
    constexpr std::int64_t zats() const noexcept { return m_zats; }

    [[nodiscard]] std::optional<SignedAmount> checked_add(SignedAmount other) const noexcept;
    [[nodiscard]] std::optional<SignedAmount> checked_sub(SignedAmount other) const noexcept;

    auto operator<=>(const SignedAmount&) const = default;

private:
    constexpr explicit SignedAmount(std::int64_t z) : m_zats(z) {}
    std::int64_t m_zats = 0;
};

// Whole coins, a point and exactly 8 fraction digits: 1 zatoshi is "0.00000001".
std::string format_amount(std::uint64_t zats);

// A refused amount text, holding the text after trimming.
struct InvalidAmountText {
    std::string trimmed;
};

// Reads a coin amount such as "1.5" into zatoshis. Unicode white space around
// it is ignored; signs, separators, exponents, more than 8 fraction digits and
// values above MAX_MONEY are refused.
[[nodiscard]] std::expected<std::uint64_t, InvalidAmountText> parse_amount(std::string_view text);

}  // namespace chain
