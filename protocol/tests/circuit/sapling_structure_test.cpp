// The Sapling circuits' exact structure: sizes, the digest of every
// constraint (as asserted by the reference implementation's own tests for
// the circuits the published parameters were generated for), and the A/B
// densities that decide the lengths of the parameter vectors.

#include <gtest/gtest.h>

#include "protocol/src/circuit/sapling.hpp"
#include "protocol/src/circuit/tables.hpp"
#include "protocol/src/groth16/constraint_system.hpp"
#include "protocol/tests/sapling/vectors.hpp"
#include "tests/support/testdata.hpp"

namespace {

using namespace protocol;
using namespace protocol::circuit;

struct Expected {
    const char* name;
    std::size_t inputs;
    std::size_t aux;
    std::size_t constraints;
    const char* digest;
    std::size_t a_aux_density;
    std::size_t b_input_density;
    std::size_t b_aux_density;
};

template <class Circuit>
void check(const Circuit& circuit, const Expected& e)
{
    groth16::ShapeHasher hasher;
    synthesize(hasher, circuit);
    EXPECT_FALSE(hasher.failure()) << e.name;
    EXPECT_EQ(hasher.num_inputs(), e.inputs) << e.name;
    EXPECT_EQ(hasher.num_aux(), e.aux) << e.name;
    EXPECT_EQ(hasher.num_constraints(), e.constraints) << e.name;
    EXPECT_EQ(testsupport::to_hex(hasher.digest()), e.digest) << e.name;

    groth16::ConstraintCounter counter;
    synthesize(counter, circuit);
    EXPECT_EQ(counter.num_inputs(), e.inputs) << e.name;
    EXPECT_EQ(counter.num_aux(), e.aux) << e.name;
    EXPECT_EQ(counter.num_constraints(), e.constraints) << e.name;
    EXPECT_EQ(counter.density().a_aux_count(), e.a_aux_density) << e.name;
    EXPECT_EQ(counter.density().b_input_count(), e.b_input_density) << e.name;
    EXPECT_EQ(counter.density().b_aux_count(), e.b_aux_density) << e.name;
}

// Sizes of the published parameter files: l = aux, a = inputs + A-dense aux,
// b = B-dense inputs + B-dense aux (Output read from the real file, Spend
// derived from the file's total size).
TEST(SaplingStructure, SpendMatchesTheReferenceCircuit)
{
    check(SpendCircuit{}, {"spend", 8, 98638, 98777,
                           "d37c738e83df5d9b0bb6495ac96abf21bcb2697477e2c15c2c7916ff7a3b6a89", 85390 - 8, 1, 61299});
}

TEST(SaplingStructure, OutputMatchesTheReferenceCircuit)
{
    check(OutputCircuit{}, {"output", 6, 7821, 7827,
                            "c26d5cdfe6ccd65c03390902c02e11393ea6bb96aae32a7f2ecb12eb9103faee", 6298 - 6, 1, 4849});
}

}  // namespace

namespace {

using namespace protocol;
using namespace protocol::circuit;

// The window tables start from the generators' published encodings (v
// little-endian, the low bit of u in bit 255).
TEST(SaplingStructure, GeneratorsMatchTheirPublishedEncodings)
{
    const auto rows = sapling_vectors::load("sapling_generators.json");
    ASSERT_EQ(rows.size(), 1u);
    const std::pair<const char*, jubjub::Generator> fixed[] = {
        {"skb", jubjub::Generator::spending_key},
        {"pkb", jubjub::Generator::proof_generation_key},
        {"npb", jubjub::Generator::nullifier_position},
        {"wprb", jubjub::Generator::note_commitment_randomness},
        {"vcvb", jubjub::Generator::value_commitment_value},
        {"vcrb", jubjub::Generator::value_commitment_randomness},
    };
    auto encode = [](const PointUV& p) {
        auto bytes = p.v.to_bytes_le();
        bytes[31] |= static_cast<std::uint8_t>((p.u.to_canonical_limbs()[0] & 1) << 7);
        return testsupport::to_hex(bytes);
    };
    for (const auto& [name, generator] : fixed) {
        // Window 0 entry 1 is the generator itself, entry 0 the identity.
        const auto& w0 = fixed_base_windows(generator)[0].points;
        EXPECT_TRUE(w0[0].x.is_zero() && w0[0].y == Fr::one());
        EXPECT_EQ(encode({w0[1].x, w0[1].y}), rows[0].at(name).get<std::string>()) << name;
    }
    // Chunk 0 of each Pedersen segment holds the segment generator first.
    for (std::size_t i = 0; i < 4; ++i) {
        const PointUV g = pedersen_segment_tables()[i][0].edwards[0];
        EXPECT_EQ(encode(g), rows[0].at("pb" + std::to_string(i)).get<std::string>()) << i;
    }
}

}  // namespace
