/*
 * Hashes a bit string to a curve point inside the constraint system and computes the witness
 * values for it on the side. pedersen_hash puts the personalisation in front of the input and cuts
 * the whole into three-bit chunks, up to 63 to a segment. Each chunk picks a table point; the
 * points of a segment are added in Montgomery form, and the segment sums are then converted and
 * added in Edwards form. Before emitting a segment's constraints it asks segment_values for the
 * slopes and sums, so that the additions can take them as hints instead of each needing an
 * inversion.
 */
#include "protocol/src/circuit/pedersen_hash.hpp"

#include <algorithm>
#include <cassert>

#include "platform/src/secret.hpp"
#include "protocol/src/circuit/point_values.hpp"

namespace protocol::circuit {

std::array<bool, 6> note_commitment_personalisation() { return {true, true, true, true, true, true}; }

// Bit i of the level, least significant first: level 5 gives 1,0,1,0,0,0. Levels below 63 cannot
// collide with the six ones of the note commitment.
std::array<bool, 6> merkle_tree_personalisation(std::size_t level)
{
    std::array<bool, 6> bits{};
    for (std::size_t i = 0; i < 6; ++i) bits[i] = ((level >> i) & 1) != 0;
    return bits;
}

namespace {

// Hints for one segment. additions has one entry fewer than there are chunks, because the first
// chunk starts the sum and is not added to anything.
struct SegmentValues {
    std::vector<MontgomeryPoint::AddValues> additions;  // for chunks 1, 2, ...
    PointUV edwards;                                    // the segment's sum

    // Declaring a destructor suppresses the implicit move, so returning the struct inside an
    // optional copies it, and the local copy is wiped here.
    ~SegmentValues() { platform::wipe(additions); }
};

// The values of one segment's chain of Montgomery additions, computed in
// extended Edwards coordinates with two inversions in all. Empty when a bit
// is unknown or a degenerate sum turns up.
std::optional<SegmentValues> segment_values(const PedersenSegmentTables& tables, const std::vector<Boolean>& all,
                                            std::size_t start, std::size_t chunks)
{
    std::vector<jubjub::Point> sums;      // sums after chunk 1, 2, ...
    std::vector<CoordPair> chunk_points;  // Montgomery, per chunk
    jubjub::Point acc;
    for (std::size_t j = 0; j < chunks; ++j) {
        std::array<bool, 3> b{};
        for (std::size_t k = 0; k < 3; ++k) {
            const std::size_t i = start + 3 * j + k;
            // Positions past the end read as false, matching the constant padding in
            // pedersen_hash; the two must agree or the hints would not fit the constraints.
            const auto v = i < all.size() ? all[i].value() : std::optional<bool>(false);
            if (!v) return std::nullopt;
            b[k] = *v;
        }
        // The first two bits choose the multiple 1 to 4 and the third its sign: bits 1,0,1 select
        // entry 1, the point [2], and negate it.
        const CoordPair m = select_entry(tables[j].montgomery.points, b[0], b[1]);
        std::array<CoordPair, 4> edwards;
        for (std::size_t k = 0; k < 4; ++k) edwards[k] = {tables[j].edwards[k].u, tables[j].edwards[k].v};
        const CoordPair e = select_entry(edwards, b[0], b[1]);
        // Negation: Montgomery (x, -y) is Edwards (-u, v).
        chunk_points.push_back({m.x, Fr::conditional_select(m.y, -m.y, b[2])});
        acc += *jubjub::Point::from_affine(Fr::conditional_select(e.x, -e.x, b[2]), e.y);  // table points
        if (j > 0) sums.push_back(acc);
    }

    SegmentValues out;
    // A single chunk has no additions, so its table point is converted directly: u = scale x / y,
    // v = (x - 1) / (x + 1).
    if (sums.empty()) {
        const CoordPair& m = chunk_points[0];
        const auto inv = m.y.invert();
        const auto inv2 = (m.x + Fr::one()).invert();
        if (!inv || !inv2) return std::nullopt;
        out.edwards = {montgomery_scale() * m.x * *inv, (m.x - Fr::one()) * *inv2};
        return out;
    }

    // Montgomery coordinates of the sums: x = (Z + Y) / (Z - Y), y = scale x Z / X.
    std::vector<Fr> dens;
    // Sum k owns denominators 2k (for x) and 2k + 1 (for y); the last slot holds the final Z for
    // the Edwards result.
    dens.reserve(2 * sums.size() + 1);
    for (const jubjub::Point& p : sums) {
        dens.push_back(p.z() - p.y());
        dens.push_back(p.x());
    }
    dens.push_back(sums.back().z());
    if (!batch_invert(dens)) return std::nullopt;
    std::vector<CoordPair> mont;  // accumulator after chunk 0, 1, ...
    mont.push_back(chunk_points[0]);
    for (std::size_t k = 0; k < sums.size(); ++k) {
        const Fr x = (sums[k].z() + sums[k].y()) * dens[2 * k];
        mont.push_back({x, montgomery_scale() * x * sums[k].z() * dens[2 * k + 1]});
    }
    const Fr zinv = dens.back();
    out.edwards = {sums.back().x() * zinv, sums.back().y() * zinv};

    // Slopes: (acc.y - p.y) / (acc.x - p.x) for chunk p added to acc.
    std::vector<Fr> slopes;
    slopes.reserve(sums.size());
    // The vector holds the denominators first and their inverses after the batch. A zero means the
    // two points share an x, where the chord has no slope.
    for (std::size_t j = 1; j < chunks; ++j) slopes.push_back(mont[j - 1].x - chunk_points[j].x);
    if (!batch_invert(slopes)) return std::nullopt;
    for (std::size_t j = 1; j < chunks; ++j) {
        const Fr lambda = (mont[j - 1].y - chunk_points[j].y) * slopes[j - 1];
        out.additions.push_back({lambda, mont[j].x, mont[j].y});
    }
    platform::wipe(sums);
    platform::wipe(chunk_points);
    platform::wipe(mont);
    platform::wipe(slopes);
    platform::wipe(dens);
    return out;
}

}  // namespace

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
        const std::size_t start = pos;
        // The chunk count is rounded up. A note of 576 bits plus 6 makes 194 chunks: three
        // segments of 63 and a last one of 5.
        const std::size_t chunks = std::min(tables.size(), (all.size() - start + 2) / 3);
        const auto values = segment_values(tables, all, start, chunks);

        std::optional<MontgomeryPoint> segment_result;
        for (std::size_t chunk = 0; chunk < chunks; ++chunk, pos += 3) {
            const std::array<Boolean, 3> window = {bit_at(pos), bit_at(pos + 1), bit_at(pos + 2)};
            auto [x, y] = lookup3_xy_with_conditional_negation(cs, window, tables[chunk].montgomery);
            MontgomeryPoint p(std::move(x), std::move(y));
            if (!segment_result) {
                segment_result = std::move(p);
            } else {
                std::optional<MontgomeryPoint::AddValues> hint;
                // Chunk 0 has no addition, so chunk 1 uses entry 0.
                if (values) hint = values->additions[chunk - 1];
                segment_result = p.add(cs, *segment_result, hint);
            }
        }
        const EdwardsPoint edwards =
            segment_result->into_edwards(cs, values ? std::optional<PointUV>(values->edwards) : std::nullopt);
        result = result ? edwards.add(cs, *result) : edwards;
    }
    // Set even for empty input: the six personalisation bits make the loop run at least once.
    return *result;
}

}  // namespace protocol::circuit
