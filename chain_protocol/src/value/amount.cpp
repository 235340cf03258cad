/*
 * Checks amounts against MAX_MONEY as they are built or combined, and converts zatoshis to and
 * from decimal coin text. Arithmetic runs on the raw integers with overflow detection, then
 * applies the money bound; signed results get it by going back through from_i64. parse_amount
 * reads the whole and fraction digits separately and joins them as zatoshis, while format_amount
 * does the reverse for any 64-bit value, without a bound.
 */
#include "chain_protocol/src/value/amount.hpp"

#include "platform/src/text.hpp"

namespace chain {

std::expected<Amount, AmountError> Amount::from_u64(std::uint64_t zats) noexcept
{
    if (zats > MAX_MONEY) return std::unexpected(AmountError::Overflow);
    return Amount(zats);
}

std::expected<Amount, AmountError> Amount::from_i64(std::int64_t zats) noexcept
{
    // Must come before the cast, which would turn -1 into a huge unsigned value and report
    // Overflow instead of Underflow.
    if (zats < 0) return std::unexpected(AmountError::Underflow);
    return from_u64(static_cast<std::uint64_t>(zats));
}

std::optional<Amount> Amount::checked_add(Amount other) const noexcept
{
    std::uint64_t sum;
    if (__builtin_add_overflow(m_zats, other.m_zats, &sum) || sum > MAX_MONEY) return std::nullopt;
    return Amount(sum);
}

std::optional<Amount> Amount::checked_mul(std::uint64_t count) const noexcept
{
    std::uint64_t product;
    // The bound alone is not enough: 2 times 2^63 wraps to 0, which would pass it.
    if (__builtin_mul_overflow(m_zats, count, &product) || product > MAX_MONEY) return std::nullopt;
    return Amount(product);
}

std::expected<SignedAmount, AmountError> SignedAmount::from_i64(std::int64_t zats) noexcept
{
    // Made signed because comparing a negative value with the unsigned MAX_MONEY would convert it
    // to a huge number.
    constexpr auto bound = static_cast<std::int64_t>(MAX_MONEY);
    if (zats < -bound) return std::unexpected(AmountError::Underflow);
    if (zats > bound) return std::unexpected(AmountError::Overflow);
    return SignedAmount(zats);
}

std::optional<SignedAmount> SignedAmount::checked_add(SignedAmount other) const noexcept
{
    std::int64_t sum;
    if (__builtin_add_overflow(m_zats, other.m_zats, &sum)) return std::nullopt;
    auto checked = from_i64(sum);
    if (!checked) return std::nullopt;
    return *checked;
}

std::optional<SignedAmount> SignedAmount::checked_sub(SignedAmount other) const noexcept
{
    std::int64_t difference;
    if (__builtin_sub_overflow(m_zats, other.m_zats, &difference)) return std::nullopt;
    auto checked = from_i64(difference);
    if (!checked) return std::nullopt;
    return *checked;
}

std::string format_amount(std::uint64_t zats)
{
    std::string fraction = std::to_string(zats % COIN);
    // The remainder has at most 8 digits, so the padding count cannot go below zero: 5 gives "5"
    // after seven zeros, "0.00000005".
    return std::to_string(zats / COIN) + "." + std::string(8 - fraction.size(), '0') + fraction;
}

namespace {

bool all_ascii_digits(std::string_view s)
{
    // Empty text passes, which lets parse_amount take "5." and ".5".
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Expects digits only. Leading zeros are harmless, and 18446744073709551616 fails at its last
// digit, one past the 64-bit maximum.
std::optional<std::uint64_t> read_decimal(std::string_view digits)
{
    std::uint64_t value = 0;
    for (char c : digits) {
        if (__builtin_mul_overflow(value, 10u, &value)) return std::nullopt;
        if (__builtin_add_overflow(value, static_cast<std::uint64_t>(c - '0'), &value)) return std::nullopt;
    }
    return value;
}

}  // namespace

std::expected<std::uint64_t, InvalidAmountText> parse_amount(std::string_view text)
{
    const std::string_view trimmed = platform::trim_unicode_whitespace(text);
    auto refuse = [&] { return std::unexpected(InvalidAmountText{std::string(trimmed)}); };

    std::string_view whole = trimmed;
    std::string_view fraction;
    // Splits at the first point; a second one stays in the fraction and fails the digit check, as
    // in "1.2.3".
    if (auto point = trimmed.find('.'); point != std::string_view::npos) {
        whole = trimmed.substr(0, point);
        fraction = trimmed.substr(point + 1);
    }
    if (whole.empty() && fraction.empty()) return refuse();
    if (fraction.size() > 8) return refuse();
    if (!all_ascii_digits(whole) || !all_ascii_digits(fraction)) return refuse();

    auto whole_value = read_decimal(whole);
    if (!whole_value) return refuse();
    // Scales the fraction to zatoshis: "5" becomes "50000000", so "1.5" gives 100,000,000 +
    // 50,000,000. Eight digits always fit, so the read below has a value.
    std::string padded(fraction);
    padded.resize(8, '0');
    const std::uint64_t fraction_value = *read_decimal(padded);

    std::uint64_t zats;
    if (__builtin_mul_overflow(*whole_value, COIN, &zats)) return refuse();
    if (__builtin_add_overflow(zats, fraction_value, &zats)) return refuse();
    if (zats > MAX_MONEY) return refuse();
    return zats;
}

}  // namespace chain
