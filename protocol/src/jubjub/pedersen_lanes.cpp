/*
 * Runs the shared eight-lane window-sum template on the plain-word lane type, so the sums need no
 * special CPU instructions.
 */
#include "protocol/src/jubjub/pedersen_lanes.hpp"

#include "protocol/src/field/fr_lanes.hpp"
#include "protocol/src/field/lanes_portable.hpp"
#include "protocol/src/jubjub/pedersen_lanes_impl.hpp"

namespace protocol::jubjub {

void node_hash_sums_lanes_portable(const NodeHashLanesInput& in, NodeHashLanesSums& out)
{
    lanes::NodeHashLanes<lanes::PortableLanes>::sums(in, out);
}

}  // namespace protocol::jubjub
