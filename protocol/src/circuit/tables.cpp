/*
 * Precomputes multiples of the fixed generators, so that the circuits can replace point arithmetic
 * on constants with lookups. Both builders follow one pattern: list all multiples in extended
 * coordinates, convert them to affine in a single batch, then regroup the flat list by index. The
 * order of pushing and the order of reading must therefore stay in step. The two accessors keep
 * the results in function-local statics, which the language initialises once, even with concurrent
 * callers.
 */
#include "protocol/src/circuit/tables.hpp"

#include <cassert>
#include <vector>

#include "protocol/src/circuit/point_values.hpp"

namespace protocol::circuit {

namespace {

using FixedTable = std::vector<LookupTable<8>>;
// Three bits per window: 84 * 3 = 252, the length of a decomposed Jubjub scalar.
constexpr std::size_t FIXED_BASE_WINDOWS = 84;

FixedTable build_fixed_table(jubjub::Generator which)
{
    std::vector<jubjub::Point> points;
    points.reserve(FIXED_BASE_WINDOWS * 7);
    jubjub::Point base = jubjub::generator(which);
    for (std::size_t w = 0; w < FIXED_BASE_WINDOWS; ++w) {
        jubjub::Point g = base;
        for (int k = 1; k <= 7; ++k) {
            points.push_back(g);
            // After the seventh push this step leaves [8] base in g, which becomes the next
            // window's base without any doubling.
            g = g + base;
        }
        base = g;  // [8] base
    }
    const std::vector<PointUV> affine = jubjub::batch_to_affine(points);
    FixedTable table;
    table.reserve(FIXED_BASE_WINDOWS);
    for (std::size_t w = 0; w < FIXED_BASE_WINDOWS; ++w) {
        std::array<CoordPair, 8> window;
        // Entry 0 is the identity (0, 1). It is not among the computed points, so entry k of
        // window w lies at w * 7 + k - 1.
        window[0] = {Fr::zero(), Fr::one()};
        for (std::size_t k = 1; k <= 7; ++k) window[k] = {affine[w * 7 + k - 1].u, affine[w * 7 + k - 1].v};
        table.push_back(LookupTable<8>::from(window));
    }
    return table;
}

std::vector<PedersenSegmentTables> build_pedersen_tables()
{
    constexpr std::size_t CHUNKS = std::tuple_size_v<PedersenSegmentTables>;
    std::vector<jubjub::Point> points;
    points.reserve(jubjub::PEDERSEN_GENERATORS * CHUNKS * 4);
    for (std::size_t i = 0; i < jubjub::PEDERSEN_GENERATORS; ++i) {
        jubjub::Point base = jubjub::pedersen_generator(i);
        for (std::size_t chunk = 0; chunk < CHUNKS; ++chunk) {
            jubjub::Point g = base;
            for (int k = 1; k <= 4; ++k) {
                points.push_back(g);
                g = g + base;
            }
            // Chunk digits run from -4 to 4 without zero; the factor 16 between chunks leaves room
            // for the signed digits without overlap. g stands at [5] base here and cannot be
            // reused.
            for (int d = 0; d < 4; ++d) base = base.doubled();  // [16] base
        }
    }
    const std::vector<PointUV> affine = jubjub::batch_to_affine(points);

    // Montgomery form: x = (1 + v) / (1 - v), y = scale * x / u. None of
    // these points is the identity or of order two.
    std::vector<Fr> dens;
    dens.reserve(2 * affine.size());
    for (const PointUV& p : affine) {
        dens.push_back(Fr::one() - p.v);
        dens.push_back(p.u);
    }
    const bool ok = batch_invert(dens);
    assert(ok);
    (void)ok;

    std::vector<PedersenSegmentTables> out(jubjub::PEDERSEN_GENERATORS);
    // n follows the push order: segment, chunk, multiple. The first point of chunk 1 in segment 0
    // is n = 4, with its inverses at 8 and 9.
    std::size_t n = 0;
    for (auto& segment : out) {
        for (auto& chunk : segment) {
            std::array<CoordPair, 4> montgomery;
            for (std::size_t k = 0; k < 4; ++k, ++n) {
                const PointUV& p = affine[n];
                const Fr x = (Fr::one() + p.v) * dens[2 * n];
                montgomery[k] = {x, montgomery_scale() * x * dens[2 * n + 1]};
                chunk.edwards[k] = p;
            }
            chunk.montgomery = LookupTable<4>::from(montgomery);
        }
    }
    return out;
}

}  // namespace

FixedBaseWindows fixed_base_windows(jubjub::Generator generator)
{
    static const std::array<FixedTable, 6> tables = [] {
        std::array<FixedTable, 6> t;
        // The generator's enum value is the table index, so the array size must cover every
        // enumerator.
        for (int i = 0; i < 6; ++i) t[i] = build_fixed_table(static_cast<jubjub::Generator>(i));
        return t;
    }();
    return tables[static_cast<std::size_t>(generator)];
}

std::span<const PedersenSegmentTables> pedersen_segment_tables()
{
    static const std::vector<PedersenSegmentTables> tables = build_pedersen_tables();
    // The span points into the static vector and stays valid until static destruction.
    return tables;
}

}  // namespace protocol::circuit
