#pragma once
// Reading the ZIP-316 unified container (revision 0): Bech32m, F4Jumble,
// the padded human-readable part and the typecode-length-value items.
// Enough to tell a well-formed unified address from any other text; the
// receivers' own contents are checked only for their lengths.

#include <cstdint>
#include <string_view>
#include <vector>

#include "protocol/src/error.hpp"

namespace protocol::encoding {

enum UnifiedTypecode : std::uint64_t {
    UA_P2PKH = 0x00,
    UA_P2SH = 0x01,
    UA_SAPLING = 0x02,
    UA_ORCHARD = 0x03,
};

struct UnifiedItem {
    std::uint64_t typecode;
    std::vector<std::uint8_t> data;
};

// The items of a unified address whose human-readable part is hrp (compared
// without regard to case), in ascending typecode order. Fails on anything
// ZIP-316 revision 0 tells a consumer to reject: a bad Bech32m text, another
// human-readable part, a length F4Jumble does not take, wrong padding, a
// non-canonical or oversized compact size, trailing bytes, repeated or
// unordered typecodes, P2PKH together with P2SH, no shielded receiver, a
// must-understand metadata typecode, or a known receiver of the wrong length.
Result<std::vector<UnifiedItem>> decode_unified_address(std::string_view text, std::string_view hrp);

}  // namespace protocol::encoding
