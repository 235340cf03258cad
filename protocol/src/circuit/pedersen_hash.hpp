#pragma once
// The Sapling Pedersen hash as a gadget.

#include <array>
#include <span>
#include <vector>

#include "protocol/src/circuit/ecc.hpp"

namespace protocol::circuit {

// For one segment generator I and chunk j: the points [k] [2^(4j)] I for
// k = 1..4, in Montgomery form (for the lookup) and Edwards form (for
// computing witness values).
struct PedersenChunkTable {
    LookupTable<4> montgomery;
    std::array<PointUV, 4> edwards;
};
using PedersenSegmentTables = std::array<PedersenChunkTable, 63>;

// The six personalisation bits, as constants.
std::array<bool, 6> note_commitment_personalisation();
std::array<bool, 6> merkle_tree_personalisation(std::size_t level);

// Hash of personalisation || bits; `segments` must cover the input
// (one per 189 bits, rounded up).
EdwardsPoint pedersen_hash(ConstraintSystem& cs, const std::array<bool, 6>& personalisation,
                           std::span<const Boolean> bits, std::span<const PedersenSegmentTables> segments);

}  // namespace protocol::circuit
