// The IFMA build of the node hash's eight-lane sums. Every header with code
// shared with the rest of the program comes first, compiled for any x86-64;
// only this file's own lane code, between lanes_ifma_begin.hpp and
// lanes_ifma_end.hpp, may use AVX-512, and it runs only where
// point_lanes_ifma_available() says so.

#include <array>
#include <cstddef>
#include <cstdint>

#include "protocol/src/field/fr.hpp"
#include "protocol/src/field/value_barrier.hpp"
#include "protocol/src/jubjub/pedersen_lanes.hpp"
#include "protocol/src/jubjub/point_lanes.hpp"

#if defined(__x86_64__) && defined(__GNUC__)

#include "protocol/src/field/lanes_ifma_begin.hpp"
#include "protocol/src/jubjub/pedersen_lanes_impl.hpp"

namespace protocol::jubjub {

void node_hash_sums_lanes_ifma(const NodeHashLanesInput& in, NodeHashLanesSums& out)
{
    protocol::lanes::NodeHashLanes<protocol::lanes::IfmaLanes>::sums(in, out);
}

}  // namespace protocol::jubjub

#include "protocol/src/field/lanes_ifma_end.hpp"

#else

namespace protocol::jubjub {

void node_hash_sums_lanes_ifma(const NodeHashLanesInput&, NodeHashLanesSums&) {}

}  // namespace protocol::jubjub

#endif
