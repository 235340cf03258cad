#include "protocol/src/circuit/pedersen_hash.hpp"

#include <cassert>

namespace protocol::circuit {

std::array<bool, 6> note_commitment_personalisation() { return {true, true, true, true, true, true}; }

std::array<bool, 6> merkle_tree_personalisation(std::size_t level)
{
    std::array<bool, 6> bits{};
    for (std::size_t i = 0; i < 6; ++i) bits[i] = ((level >> i) & 1) != 0;
    return bits;
}

EdwardsPoint pedersen_hash(ConstraintSystem& cs, const std::array<bool, 6>& personalisation,
                           std::span<const Boolean> bits, std::span<const PedersenSegmentTables> segments)
{
    std::vector<Boolean> all;
    all.reserve(6 + bits.size());
    for (bool b : personalisation) all.push_back(Boolean::constant(b));
    all.insert(all.end(), bits.begin(), bits.end());

    auto bit_at = [&](std::size_t i) { return i < all.size() ? all[i] : Boolean::constant(false); };

    std::optional<EdwardsPoint> result;
    std::size_t pos = 0;
    for (std::size_t segment = 0; pos < all.size(); ++segment) {
        assert(segment < segments.size());
        const PedersenSegmentTables& tables = segments[segment];
        std::optional<MontgomeryPoint> segment_result;
        for (std::size_t chunk = 0; chunk < tables.size() && pos < all.size(); ++chunk, pos += 3) {
            const std::array<Boolean, 3> window = {bit_at(pos), bit_at(pos + 1), bit_at(pos + 2)};
            auto [x, y] = lookup3_xy_with_conditional_negation(cs, window, std::span<const CoordPair, 4>(tables[chunk]));
            MontgomeryPoint p(std::move(x), std::move(y));
            segment_result = segment_result ? p.add(cs, *segment_result) : std::move(p);
        }
        const EdwardsPoint edwards = segment_result->into_edwards(cs);
        result = result ? edwards.add(cs, *result) : edwards;
    }
    return *result;
}

}  // namespace protocol::circuit
