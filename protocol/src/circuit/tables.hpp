#pragma once
// Constant window tables the Sapling circuits look points up in, derived
// from the Sapling generators on first use.

#include <span>

#include "protocol/src/circuit/pedersen_hash.hpp"
#include "protocol/src/jubjub/group_hash.hpp"

namespace protocol::circuit {


// For a Sapling generator G, 84 windows: window w holds [k 8^w] G for
// k = 0..7 as Edwards (u, v).
FixedBaseWindows fixed_base_windows(jubjub::Generator generator);

// One table set per Pedersen hash segment generator, in segment order.
std::span<const PedersenSegmentTables> pedersen_segment_tables();

}  // namespace protocol::circuit
