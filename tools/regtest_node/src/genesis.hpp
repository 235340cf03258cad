#pragma once
// Block 0 of the regression-test chain of the Zcash family: the header with
// its 36-byte Equihash (48, 5) solution and the version 1 coinbase shared by
// every network of that family.

#include <cstdint>
#include <string_view>
#include <vector>

namespace regtest {

// getblockhash 0 of a regression-test node.
inline constexpr std::string_view REGTEST_GENESIS_HASH =
    "029f11d80ef9765602235e1bc9727e3eb6ba20839319f761fee920d63401e327";
inline constexpr std::uint32_t GENESIS_TIME = 1296688602;
inline constexpr std::uint32_t REGTEST_BITS = 0x200f0f0f;

// The raw block.
std::vector<std::uint8_t> regtest_genesis_block();

}  // namespace regtest
