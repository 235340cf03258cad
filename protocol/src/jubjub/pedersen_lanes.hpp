#pragma once
// The public node hash (merkle_hash_var) on eight hashes at once: the sum of
// each hash's window entries, one hash in each lane of the eight-lane field
// code (fr_lanes.hpp) with the point addition of point_lanes_impl.hpp. Two
// builds of the one algorithm: on AVX-512 IFMA where the CPU has it
// (point_lanes_ifma_available()), and on plain 64-bit words for any CPU.
// Public inputs only (tree nodes): the caller picks the entries by the
// message bits.

#include <cstddef>
#include <cstdint>

#include "protocol/src/jubjub/point.hpp"

namespace protocol::jubjub {

// The windows of a node hash: 172 chunks of 3 bits, four to a window.
inline constexpr std::size_t NODE_HASH_WINDOWS = 43;

// Per window and lane, the table entry of the window's sum, and an all-ones
// word where the lane adds the entry negated.
struct NodeHashLanesInput {
    const AffineNiels* entry[NODE_HASH_WINDOWS][8];
    std::uint64_t negate[NODE_HASH_WINDOWS][8];
};

// Each lane's sum as X and Z of extended coordinates (Montgomery limbs,
// canonical): the hash is the u-coordinate X / Z.
struct NodeHashLanesSums {
    std::uint64_t x[4][8];
    std::uint64_t z[4][8];
};

// The IFMA build; only where point_lanes_ifma_available().
void node_hash_sums_lanes_ifma(const NodeHashLanesInput& in, NodeHashLanesSums& out);
// The portable build, on any CPU.
void node_hash_sums_lanes_portable(const NodeHashLanesInput& in, NodeHashLanesSums& out);

}  // namespace protocol::jubjub
