#pragma once
// Constant window tables the Sapling circuits look points up in, derived
// from the Sapling generators on first use.

#include <span>

#include "protocol/src/circuit/pedersen_hash.hpp"

namespace protocol::circuit {

enum class FixedGenerator {
    spending_key,                 // G, randomises ak
    proof_generation_key,         // H, nk = [nsk] H
    note_commitment_randomness,   // [rcm] of the note commitment
    nullifier_position,           // J, rho = cm + [pos] J
    value_commitment_value,       // [v] of the value commitment
    value_commitment_randomness,  // [rcv] of the value commitment
};

// The generator itself, affine.
PointUV fixed_generator_point(FixedGenerator generator);

// 84 windows: window w holds [k 8^w] G for k = 0..7 as Edwards (u, v).
FixedBaseWindows fixed_base_windows(FixedGenerator generator);

// One table set per Pedersen hash segment generator, in segment order.
std::span<const PedersenSegmentTables> pedersen_segment_tables();

}  // namespace protocol::circuit
