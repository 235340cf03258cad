// The Sapling circuits' exact structure: sizes, the digest of every
// constraint (as asserted by the reference implementation's own tests for
// the circuits the published parameters were generated for), and the A/B
// densities that decide the lengths of the parameter vectors.

#include <gtest/gtest.h>

#include "protocol/src/circuit/sapling.hpp"
#include "protocol/src/groth16/constraint_system.hpp"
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
