#include "protocol/src/jubjub/pedersen_lanes.hpp"

#include "protocol/src/field/fr_lanes.hpp"
#include "protocol/src/field/lanes_portable.hpp"
#include "protocol/src/jubjub/pedersen_lanes_impl.hpp"
#include "protocol/src/jubjub/point_lanes.hpp"

namespace protocol::jubjub {

void node_hash_sums_lanes_portable(const NodeHashLanesInput& in, NodeHashLanesSums& out)
{
    lanes::NodeHashLanes<lanes::PortableLanes>::sums(in, out);
}

void node_hash_sums_lanes(const NodeHashLanesInput& in, NodeHashLanesSums& out)
{
    static const bool ifma = point_lanes_ifma_available();
    if (ifma)
        lanes_detail::node_hash_sums_ifma(in, out);
    else
        node_hash_sums_lanes_portable(in, out);
}

}  // namespace protocol::jubjub
