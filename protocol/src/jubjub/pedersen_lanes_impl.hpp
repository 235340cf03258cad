#pragma once
// The node hash's window sums in eight lanes (pedersen_lanes.hpp). The table
// holds each entry in the scalar field's Montgomery form (R = 2^256); read
// unchanged as a lane value (R' = 2^260) it is a sixteenth of itself. Each
// entry is therefore added as the extended point (u/16 : v/16 : 1/16 :
// uv/16), the same point as (u, v), whose niels form is the entry's limbs
// with Z = 1/16: no conversion of the entries is needed.
//
// Internal linkage throughout, as fr_lanes.hpp.

#include <cstddef>
#include <cstdint>

#include "protocol/src/field/fr_lanes.hpp"
#include "protocol/src/jubjub/pedersen_lanes.hpp"
#include "protocol/src/jubjub/point_lanes_impl.hpp"

namespace protocol::lanes {
namespace {

template <class V>
struct NodeHashLanes {
    using J = JubjubLanes<V>;
    using F = FrLanes<V>;
    using E = FrLane<V>;

    static void sums(const jubjub::NodeHashLanesInput& in, jubjub::NodeHashLanesSums& out)
    {
        // 1/16 in lane form: (1/16) 2^260 = 2^256 mod r.
        const E sixteenth = F::constant(radix52(pow2_mod_r(256)));
        typename J::Extended acc = J::identity();
        for (std::size_t w = 0; w < jubjub::NODE_HASH_WINDOWS; ++w) {
            // The lanes' entries side by side: [coordinate][limb][lane].
            std::uint64_t words[3][4][8];
            for (std::size_t lane = 0; lane < 8; ++lane) {
                const jubjub::AffineNiels& entry = *in.entry[w][lane];
                const Fr* coordinates[3] = {&entry.v_plus_u, &entry.v_minus_u, &entry.t2d};
                for (std::size_t c = 0; c < 3; ++c)
                    for (std::size_t i = 0; i < 4; ++i) words[c][i][lane] = coordinates[c]->montgomery_limbs()[i];
            }
            E coordinate[3];
            for (std::size_t c = 0; c < 3; ++c) {
                V limbs[4];
                for (std::size_t i = 0; i < 4; ++i) limbs[i] = V::load(words[c][i]);
                coordinate[c] = F::split64(limbs);  // < r
            }
            const E& v_plus_u = coordinate[0];
            const E& v_minus_u = coordinate[1];
            const E& t2d = coordinate[2];
            // -(u, v) = (-u, v): the sums swap and 2 d u v changes sign.
            const V negate = V::load(in.negate[w]);
            const typename J::Niels q{F::select(v_plus_u, v_minus_u, negate), F::select(v_minus_u, v_plus_u, negate),
                                      sixteenth, F::select(t2d, F::template neg<1>(t2d), negate)};
            acc = J::add(acc, q).to_extended();
        }
        V limbs[4];
        F::to_montgomery64(acc.x, limbs);
        for (std::size_t i = 0; i < 4; ++i) V::store(out.x[i], limbs[i]);
        F::to_montgomery64(acc.z, limbs);
        for (std::size_t i = 0; i < 4; ++i) V::store(out.z[i], limbs[i]);
    }
};

}  // namespace
}  // namespace protocol::lanes
