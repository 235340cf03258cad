#include "protocol/src/encoding/unified.hpp"

#include "protocol/src/encoding/bech32.hpp"
#include "protocol/src/encoding/byte_reader.hpp"
#include "protocol/src/encoding/f4jumble.hpp"

namespace protocol::encoding {

namespace {

constexpr std::size_t PADDING_LEN = 16;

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

    ByteReader in(std::span<const std::uint8_t>(raw->data(), body));
    std::vector<UnifiedItem> items;
    bool has_shielded = false;
    while (in.remaining() > 0) {
        const auto typecode = in.compact_size();
        if (!typecode) return fail("unified: invalid typecode");
        const auto length = in.compact_size();
        if (!length) return fail("unified: invalid length");
        const auto data = in.take(static_cast<std::size_t>(*length));
        if (!data) return fail("unified: truncated item");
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
        items.push_back({*typecode, std::vector<std::uint8_t>(data->begin(), data->end())});
    }
    if (items.empty()) return fail("unified: no items");
    if (!has_shielded) return fail("unified: no shielded receiver");
    return items;
}

}  // namespace protocol::encoding
