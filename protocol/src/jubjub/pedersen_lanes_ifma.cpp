// The IFMA build of the node hash's eight-lane sums. Every header with code
// shared with the rest of the program comes first, compiled for any x86-64;
// only this file's own lane code, after the target pragma, may use AVX-512,
// and it runs only where point_lanes_ifma_available() says so.

#include <array>
#include <cstddef>
#include <cstdint>

#include "protocol/src/field/fr.hpp"
#include "protocol/src/field/value_barrier.hpp"
#include "protocol/src/jubjub/pedersen_lanes.hpp"
#include "protocol/src/jubjub/point_lanes.hpp"

#if defined(__x86_64__) && defined(__GNUC__)

#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512vl,avx512ifma"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512vl,avx512ifma")
// GCC 12's AVX-512 headers make their "undefined" vectors by self-assignment.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include "protocol/src/field/fr_lanes.hpp"
#include "protocol/src/field/lanes_ifma.hpp"
#include "protocol/src/jubjub/pedersen_lanes_impl.hpp"

namespace protocol::jubjub::lanes_detail {

void node_hash_sums_ifma(const NodeHashLanesInput& in, NodeHashLanesSums& out)
{
    protocol::lanes::NodeHashLanes<protocol::lanes::IfmaLanes>::sums(in, out);
}

}  // namespace protocol::jubjub::lanes_detail

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC diagnostic pop
#pragma GCC pop_options
#endif

#else

namespace protocol::jubjub::lanes_detail {

void node_hash_sums_ifma(const NodeHashLanesInput&, NodeHashLanesSums&) {}

}  // namespace protocol::jubjub::lanes_detail

#endif
