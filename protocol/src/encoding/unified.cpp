#include "protocol/src/encoding/unified.hpp"

#include <optional>

#include "protocol/src/encoding/bech32.hpp"
#include "protocol/src/encoding/f4jumble.hpp"

namespace protocol::encoding {

namespace {

constexpr std::uint64_t MAX_COMPACT_VALUE = 0x2000000;
constexpr std::size_t PADDING_LEN = 16;

// Bitcoin's compactSize, canonical form only.
std::optional<std::uint64_t> read_compact_size(std::span<const std::uint8_t> in, std::size_t& pos)
{
    if (pos >= in.size()) return std::nullopt;
    const std::uint8_t first = in[pos++];
    std::size_t len = 0;
    std::uint64_t min = 0;
    if (first < 0xFD) return first;
    if (first == 0xFD) {
        len = 2;
        min = 0xFD;
    } else if (first == 0xFE) {
        len = 4;
        min = 0x10000;
    } else {
        len = 8;
        min = 0x100000000;
    }
    if (in.size() - pos < len) return std::nullopt;
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < len; ++i) v |= static_cast<std::uint64_t>(in[pos + i]) << (8 * i);
    pos += len;
    if (v < min) return std::nullopt;
    return v;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool same_hrp(std::string_view decoded, std::string_view hrp)
{
    if (decoded.size() != hrp.size()) return false;
    for (std::size_t i = 0; i < hrp.size(); ++i)
        if (decoded[i] != lower(hrp[i])) return false;
    return true;
}

}  // namespace

Result<std::vector<UnifiedItem>> decode_unified_address(std::string_view text, std::string_view hrp)
{
    if (hrp.size() > PADDING_LEN) return fail("unified: human-readable part too long");
    auto decoded = bech32_decode_bytes(text);
    if (!decoded) return std::unexpected(decoded.error());
    if (decoded->variant != Bech32Variant::Bech32m) return fail("unified: not bech32m");
    if (!same_hrp(decoded->hrp, hrp)) return fail("unified: unexpected human-readable part");
    auto raw = f4jumble_inv(decoded->bytes);
    if (!raw) return std::unexpected(raw.error());

    const std::size_t body = raw->size() - PADDING_LEN;
    for (std::size_t i = 0; i < PADDING_LEN; ++i) {
        const std::uint8_t want = i < decoded->hrp.size() ? static_cast<std::uint8_t>(decoded->hrp[i]) : 0;
        if ((*raw)[body + i] != want) return fail("unified: invalid padding");
    }

    const std::span<const std::uint8_t> in(raw->data(), body);
    std::vector<UnifiedItem> items;
    std::size_t pos = 0;
    bool has_shielded = false;
    while (pos < in.size()) {
        const auto typecode = read_compact_size(in, pos);
        if (!typecode || *typecode > MAX_COMPACT_VALUE) return fail("unified: invalid typecode");
        const auto length = read_compact_size(in, pos);
        if (!length || *length > MAX_COMPACT_VALUE) return fail("unified: invalid length");
        if (in.size() - pos < *length) return fail("unified: truncated item");
        if (!items.empty() && *typecode <= items.back().typecode) return fail("unified: items out of order");
        if (*typecode >= 0xE0 && *typecode <= 0xFC) return fail("unified: must-understand metadata");
        switch (*typecode) {
        case UA_P2PKH:
        case UA_P2SH:
            if (*length != 20) return fail("unified: invalid transparent receiver");
            break;
        case UA_SAPLING:
        case UA_ORCHARD:
            if (*length != 43) return fail("unified: invalid shielded receiver");
            has_shielded = true;
            break;
        default: break;
        }
        if (*typecode == UA_P2SH && !items.empty() && items.back().typecode == UA_P2PKH)
            return fail("unified: both p2pkh and p2sh");
        items.push_back({*typecode, std::vector<std::uint8_t>(in.begin() + static_cast<std::ptrdiff_t>(pos),
                                                              in.begin() + static_cast<std::ptrdiff_t>(pos + *length))});
        pos += *length;
    }
    if (items.empty()) return fail("unified: no items");
    if (!has_shielded) return fail("unified: no shielded receiver");
    return items;
}

}  // namespace protocol::encoding
