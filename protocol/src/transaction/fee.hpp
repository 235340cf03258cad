#pragma once
// The ZIP-317 conventional fee as a function of a transaction's shape.

#include <cstddef>
#include <cstdint>

#include "protocol/src/error.hpp"

namespace protocol::tx {

inline constexpr std::uint64_t MARGINAL_FEE = 5000;
inline constexpr std::uint64_t GRACE_ACTIONS = 2;
inline constexpr std::uint64_t P2PKH_STANDARD_INPUT_SIZE = 150;
inline constexpr std::uint64_t P2PKH_STANDARD_OUTPUT_SIZE = 34;

// The element counts as they appear in the finished transaction (after any
// padding of the Sapling outputs). Transparent inputs count as standard
// P2PKH inputs of 150 bytes and outputs as 34 bytes each.
struct TxShape {
    std::size_t transparent_inputs = 0;
    std::size_t transparent_outputs = 0;
    std::size_t sapling_spends = 0;
    std::size_t sapling_outputs = 0;
    std::size_t joinsplits = 0;
    std::size_t orchard_actions = 0;
};

// max(ceil(in_bytes / 150), ceil(out_bytes / 34)) + 2 * joinsplits
//   + max(sapling spends, sapling outputs) + orchard actions
[[nodiscard]] Result<std::uint64_t> logical_actions(const TxShape& shape);

// 5000 * max(2, logical actions); fails above MAX_MONEY.
[[nodiscard]] Result<std::uint64_t> conventional_fee(const TxShape& shape);

}  // namespace protocol::tx
