#include "protocol/src/encoding/bech32.hpp"

#include <array>

namespace protocol::encoding {

namespace {

constexpr std::string_view CHARSET = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";
constexpr std::uint32_t BECH32_CONST = 1;
constexpr std::uint32_t BECH32M_CONST = 0x2bc830a3;

constexpr std::array<std::int8_t, 128> charset_rev()
{
    std::array<std::int8_t, 128> rev{};
    for (auto& r : rev) r = -1;
    for (std::size_t i = 0; i < CHARSET.size(); ++i) {
        rev[static_cast<std::size_t>(CHARSET[i])] = static_cast<std::int8_t>(i);
        const char upper = static_cast<char>(CHARSET[i] >= 'a' && CHARSET[i] <= 'z' ? CHARSET[i] - 32 : CHARSET[i]);
        rev[static_cast<std::size_t>(upper)] = static_cast<std::int8_t>(i);
    }
    return rev;
}
constexpr auto CHARSET_REV = charset_rev();

std::uint32_t polymod_step(std::uint32_t chk, std::uint8_t value)
{
    static constexpr std::uint32_t GEN[5] = {0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd, 0x2a1462b3};
    const std::uint32_t top = chk >> 25;
    chk = ((chk & 0x1ffffff) << 5) ^ value;
    for (int i = 0; i < 5; ++i)
        if ((top >> i) & 1) chk ^= GEN[i];
    return chk;
}

std::uint32_t hrp_polymod(std::string_view hrp)
{
    std::uint32_t chk = 1;
    for (char c : hrp) chk = polymod_step(chk, static_cast<std::uint8_t>(static_cast<unsigned char>(c) >> 5));
    chk = polymod_step(chk, 0);
    for (char c : hrp) chk = polymod_step(chk, static_cast<std::uint8_t>(static_cast<unsigned char>(c) & 31));
    return chk;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

}  // namespace

std::string bech32_encode(std::string_view hrp, std::span<const std::uint8_t> values, Bech32Variant variant)
{
    std::uint32_t chk = hrp_polymod(hrp);
    for (auto v : values) chk = polymod_step(chk, v);
    for (int i = 0; i < 6; ++i) chk = polymod_step(chk, 0);
    chk ^= variant == Bech32Variant::Bech32 ? BECH32_CONST : BECH32M_CONST;

    std::string out;
    out.reserve(hrp.size() + 1 + values.size() + 6);
    out.append(hrp);
    out.push_back('1');
    for (auto v : values) out.push_back(CHARSET[v & 31]);
    for (int i = 0; i < 6; ++i) out.push_back(CHARSET[(chk >> (5 * (5 - i))) & 31]);
    return out;
}

Result<Bech32Decoded> bech32_decode(std::string_view text)
{
    bool has_lower = false;
    bool has_upper = false;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 33 || c > 126) return fail("bech32: invalid character");
        has_lower |= (c >= 'a' && c <= 'z');
        has_upper |= (c >= 'A' && c <= 'Z');
    }
    if (has_lower && has_upper) return fail("bech32: mixed case");
    const auto sep = text.rfind('1');
    if (sep == std::string_view::npos) return fail("bech32: missing separator");
    if (sep == 0) return fail("bech32: empty human-readable part");
    if (text.size() - sep - 1 < 6) return fail("bech32: data part too short");

    Bech32Decoded out;
    out.hrp.reserve(sep);
    for (std::size_t i = 0; i < sep; ++i) out.hrp.push_back(lower(text[i]));
    std::uint32_t chk = hrp_polymod(out.hrp);
    out.values.reserve(text.size() - sep - 1);
    for (std::size_t i = sep + 1; i < text.size(); ++i) {
        const auto v = CHARSET_REV[static_cast<unsigned char>(text[i])];
        if (v < 0) return fail("bech32: invalid data character");
        chk = polymod_step(chk, static_cast<std::uint8_t>(v));
        out.values.push_back(static_cast<std::uint8_t>(v));
    }
    if (chk == BECH32_CONST) {
        out.variant = Bech32Variant::Bech32;
    } else if (chk == BECH32M_CONST) {
        out.variant = Bech32Variant::Bech32m;
    } else {
        return fail("bech32: invalid checksum");
    }
    out.values.resize(out.values.size() - 6);
    return out;
}

std::optional<std::vector<std::uint8_t>> convert_bits(std::span<const std::uint8_t> in, unsigned from, unsigned to,
                                                      bool pad)
{
    std::uint32_t acc = 0;
    unsigned bits = 0;
    const std::uint32_t maxv = (1u << to) - 1;
    std::vector<std::uint8_t> out;
    out.reserve(in.size() * from / to + 1);
    for (auto value : in) {
        if ((value >> from) != 0) return std::nullopt;
        acc = ((acc << from) | value) & 0xFFFFFF;
        bits += from;
        while (bits >= to) {
            bits -= to;
            out.push_back(static_cast<std::uint8_t>((acc >> bits) & maxv));
        }
    }
    if (pad) {
        if (bits) out.push_back(static_cast<std::uint8_t>((acc << (to - bits)) & maxv));
    } else if (bits >= from || ((acc << (to - bits)) & maxv) != 0) {
        return std::nullopt;
    }
    return out;
}

std::string bech32_encode_bytes(std::string_view hrp, std::span<const std::uint8_t> bytes, Bech32Variant variant)
{
    const auto values = convert_bits(bytes, 8, 5, true);
    return bech32_encode(hrp, *values, variant);
}

Result<Bech32Bytes> bech32_decode_bytes(std::string_view text)
{
    auto decoded = bech32_decode(text);
    if (!decoded) return std::unexpected(decoded.error());
    auto bytes = convert_bits(decoded->values, 5, 8, false);
    if (!bytes) return fail("bech32: invalid padding");
    return Bech32Bytes{std::move(decoded->hrp), std::move(*bytes), decoded->variant};
}

}  // namespace protocol::encoding
