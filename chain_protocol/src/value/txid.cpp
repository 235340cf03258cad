#include "chain_protocol/src/value/txid.hpp"

namespace chain {

namespace {

constexpr char DIGITS[] = "0123456789abcdef";

int hex_value(char c) noexcept
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string to_hex(std::span<const std::uint8_t> bytes)
{
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out.push_back(DIGITS[b >> 4]);
        out.push_back(DIGITS[b & 15]);
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> from_hex(std::string_view text)
{
    if (text.size() % 2) return std::nullopt;
    std::vector<std::uint8_t> out(text.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        int hi = hex_value(text[2 * i]);
        int lo = hex_value(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    return out;
}

std::string txid_hex(std::span<const std::uint8_t, 32> bytes)
{
    std::string out;
    out.reserve(64);
    for (std::size_t i = 32; i-- > 0;) {
        out.push_back(DIGITS[bytes[i] >> 4]);
        out.push_back(DIGITS[bytes[i] & 15]);
    }
    return out;
}

std::optional<Hash32> txid_from_hex(std::string_view text)
{
    if (text.size() != 64) return std::nullopt;
    auto bytes = from_hex(text);
    if (!bytes) return std::nullopt;
    Hash32 out;
    for (std::size_t i = 0; i < 32; ++i) out[i] = (*bytes)[31 - i];
    return out;
}

}  // namespace chain
