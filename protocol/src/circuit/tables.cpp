#include "protocol/src/circuit/tables.hpp"

#include <cassert>
#include <vector>

#include "protocol/src/circuit/point_values.hpp"

namespace protocol::circuit {

namespace {

Fr fr(std::uint64_t l0, std::uint64_t l1, std::uint64_t l2, std::uint64_t l3)
{
    const auto f = Fr::from_canonical_limbs({l0, l1, l2, l3});
    assert(f);
    return *f;
}

// The Sapling generators in affine Edwards coordinates (each the result of
// the group hash named beside it).
struct Generator {
    Fr u;
    Fr v;
};

Generator fixed_generator(FixedGenerator g)
{
    switch (g) {
    case FixedGenerator::spending_key:  // FindGroupHash("Zcash_G_", "")
        return {fr(0x47bf46920a95a753, 0xd5b9a7d3ef8e2827, 0xd418a7ff26753b6a, 0x0926d4f32059c712),
                fr(0x305632adaaf2b530, 0x6d65674dcedbddbc, 0x53bb37d0c21cfd05, 0x57a1019e6de9b675)};
    case FixedGenerator::proof_generation_key:  // FindGroupHash("Zcash_H_", "")
        return {fr(0x3af2dbefb96e2571, 0xadf2d038f2fbb820, 0x704303f1e8906081, 0x1457a50231cde2df),
                fr(0x467af9f7e05de8e7, 0x50df51eaf5a149d2, 0xdec901840f4948cc, 0x54b6d10718df2a7a)};
    case FixedGenerator::note_commitment_randomness:  // FindGroupHash("Zcash_PH", "r")
        return {fr(0xa5143b34a8e36462, 0xf0919d06ffb1ecda, 0xa1409aa1f33bec2c, 0x26eb9f8a9ec72a8c),
                fr(0xd4fc6365796c77ac, 0x96b78beafa9cc44c, 0x949d77476e262c95, 0x114b7501ad104c57)};
    case FixedGenerator::nullifier_position:  // FindGroupHash("Zcash_J_", "")
        return {fr(0x2ce33921888d30db, 0xe81cee09a561229e, 0xdb56b6db8d8075ed, 0x2400c2e2e3362644),
                fr(0xa3f7fa36c72b0065, 0xe155b8e8ffff2e42, 0xfc9e8a15a096ba8f, 0x61369d5440bf84a5)};
    case FixedGenerator::value_commitment_value:  // FindGroupHash("Zcash_cv", "v")
        return {fr(0x36183b2cb4d7ef51, 0x9472c89ac043042d, 0xd8618ed1d15fef4e, 0x273f910d9ecc1615),
                fr(0xa77a81f50667c8d7, 0xbc3332d0fa1ccd18, 0xd32294fd89774ad6, 0x466a7e3a82f67ab1)};
    case FixedGenerator::value_commitment_randomness:  // FindGroupHash("Zcash_cv", "r")
        return {fr(0x3bce3b7793664337, 0xd1d8da41af03744e, 0x7ff6826ad58004b4, 0x6800f4fa0f001cfc),
                fr(0x3caefab9380b6a8b, 0xad46f1b0473b803b, 0xe6fb2a6e1e22ab50, 0x6d81d3a9cb45dedb)};
    }
    return {Fr::zero(), Fr::one()};
}

// FindGroupHash("Zcash_PH", LE32(i)) for segments i = 0..5.
std::array<Generator, 6> pedersen_generators()
{
    return {{
        {fr(0x194e42926f661b51, 0x2f0c718f6f0fbadd, 0xb5ea25de7ec0e378, 0x73c016a42ded9578),
         fr(0x77bfabd432243cca, 0xf9472e8bc04e4632, 0x79c9166b837edc5e, 0x289e87a2d3521b57)},
        {fr(0xb9819dc82d90607e, 0xa361ee3fd48fdf77, 0x52a35a8c1908dd87, 0x15a36d1f0f390d88),
         fr(0x7b0dc53c4ebf1891, 0x1f3abeeb98fad3e8, 0xf7891142c001d925, 0x015d8c7f5b43fe33)},
        {fr(0x76d6f7c2b67fc475, 0xbae8e5c46641ae5c, 0xeb69ae39f5c84210, 0x664321a58246e2f6),
         fr(0x80ed502c9793d457, 0x8bb22a7f1784b498, 0xe000a46c8e8ce853, 0x362e1500d24eee9e)},
        {fr(0x4c767804c1c4a2cc, 0x7d02d50e654b87f2, 0xedc5f4a9cff29fd5, 0x323a6548ce9d9876),
         fr(0x84714beca33570e9, 0x5103afa1a11f6a85, 0x91070acbd8d947b7, 0x2f7ee40c4b56cad8)},
        {fr(0x46809430657f82d1, 0xefd5931305f2f0bf, 0x89b64b4e03362796, 0x3bd2666000b54796),
         fr(0x99968299c3658aef, 0xb3b9d8095859d14c, 0x397832381406c9e5, 0x494bc52103ab9d0a)},
        {fr(0xcb3c023258d32079, 0x1d9e5ca21135ff6f, 0xda049746d76d3ee5, 0x63447b2ba31bb28a),
         fr(0x436082119f8d629a, 0xa80200d2c66b13a7, 0x64cdb1070a136a28, 0x64ec4689e8bfb6e5)},
    }};
}

using FixedTable = std::vector<LookupTable<8>>;
constexpr std::size_t FIXED_BASE_WINDOWS = 84;

FixedTable build_fixed_table(FixedGenerator which)
{
    std::vector<ExtendedPoint> points;
    points.reserve(FIXED_BASE_WINDOWS * 7);
    const Generator gen = fixed_generator(which);
    ExtendedPoint base = ExtendedPoint::from_affine({gen.u, gen.v});
    for (std::size_t w = 0; w < FIXED_BASE_WINDOWS; ++w) {
        ExtendedPoint g = base;
        for (int k = 1; k <= 7; ++k) {
            points.push_back(g);
            g = g + base;
        }
        base = g;  // [8] base
    }
    const std::vector<PointUV> affine = to_affine(points);
    FixedTable table;
    table.reserve(FIXED_BASE_WINDOWS);
    for (std::size_t w = 0; w < FIXED_BASE_WINDOWS; ++w) {
        std::array<CoordPair, 8> window;
        window[0] = {Fr::zero(), Fr::one()};
        for (std::size_t k = 1; k <= 7; ++k) window[k] = {affine[w * 7 + k - 1].u, affine[w * 7 + k - 1].v};
        table.push_back(LookupTable<8>::from(window));
    }
    return table;
}

std::vector<PedersenSegmentTables> build_pedersen_tables()
{
    const auto generators = pedersen_generators();
    constexpr std::size_t CHUNKS = std::tuple_size_v<PedersenSegmentTables>;
    std::vector<ExtendedPoint> points;
    points.reserve(generators.size() * CHUNKS * 4);
    for (const Generator& gen : generators) {
        ExtendedPoint base = ExtendedPoint::from_affine({gen.u, gen.v});
        for (std::size_t chunk = 0; chunk < CHUNKS; ++chunk) {
            ExtendedPoint g = base;
            for (int k = 1; k <= 4; ++k) {
                points.push_back(g);
                g = g + base;
            }
            for (int i = 0; i < 4; ++i) base = base + base;  // [16] base
        }
    }
    const std::vector<PointUV> affine = to_affine(points);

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

    std::vector<PedersenSegmentTables> out(generators.size());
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

PointUV fixed_generator_point(FixedGenerator generator)
{
    const Generator g = fixed_generator(generator);
    return {g.u, g.v};
}

FixedBaseWindows fixed_base_windows(FixedGenerator generator)
{
    static const std::array<FixedTable, 6> tables = [] {
        std::array<FixedTable, 6> t;
        for (int i = 0; i < 6; ++i) t[i] = build_fixed_table(static_cast<FixedGenerator>(i));
        return t;
    }();
    return tables[static_cast<std::size_t>(generator)];
}

std::span<const PedersenSegmentTables> pedersen_segment_tables()
{
    static const std::vector<PedersenSegmentTables> tables = build_pedersen_tables();
    return tables;
}

}  // namespace protocol::circuit
