// Gadgets against computations outside the circuit: BLAKE2s against libb2,
// the Pedersen hash against the published vectors, the strict bit
// decomposition at the top of the field, and the proving back end's
// detection of a witness that breaks a constraint.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>

#include "protocol/src/circuit/blake2s.hpp"
#include "protocol/src/circuit/multipack.hpp"
#include "protocol/src/circuit/pedersen_hash.hpp"
#include "protocol/src/circuit/tables.hpp"
#include "protocol/src/groth16/constraint_system.hpp"
#include "protocol/tests/circuit/tampering.hpp"
#include "protocol/src/hash/blake2.hpp"
#include "protocol/src/jubjub/group_hash.hpp"
#include "protocol/src/jubjub/pedersen.hpp"
#include "tests/support/testdata.hpp"

namespace {

using namespace protocol;
using namespace protocol::circuit;
using circuit_tests::Tampering;

std::vector<Boolean> allocate_bits(groth16::ConstraintSystem& cs, const std::vector<bool>& bits)
{
    std::vector<Boolean> out;
    for (bool b : bits) out.push_back(Boolean::is(AllocatedBit::alloc(cs, b)));
    return out;
}

std::vector<bool> values_of(const std::vector<Boolean>& bits)
{
    std::vector<bool> out;
    for (const Boolean& b : bits) out.push_back(b.value().value());
    return out;
}

TEST(Blake2sGadget, MatchesLibb2)
{
    std::mt19937 rng(20261217);
    const std::array<std::uint8_t, 8> personal = {'Z', 'c', 'a', 's', 'h', 'i', 'v', 'k'};
    for (std::size_t len : {0, 1, 32, 63, 64, 65, 128, 200}) {
        std::vector<std::uint8_t> data(len);
        for (auto& b : data) b = static_cast<std::uint8_t>(rng());
        const auto expected = hash::blake2s256_personal("Zcashivk", data);

        groth16::ProvingAssignment cs;
        const auto input = allocate_bits(cs, bytes_to_bits_le(data));
        const auto out = blake2s(cs, input, personal);
        EXPECT_FALSE(cs.failure());
        EXPECT_FALSE(cs.first_unsatisfied()) << "length " << len;
        EXPECT_EQ(values_of(out), bytes_to_bits_le(expected)) << "length " << len;
    }
}

TEST(Blake2sGadget, ConstraintCounts)
{
    // One block of variable input: 21,006 constraints (the 512 input bits add
    // their own 512); constant input costs nothing.
    groth16::ConstraintCounter cs;
    std::vector<Boolean> input;
    for (int i = 0; i < 512; ++i) input.push_back(Boolean::is(AllocatedBit::alloc(cs, std::nullopt)));
    blake2s(cs, input, {'1', '2', '3', '4', '5', '6', '7', '8'});
    EXPECT_EQ(cs.num_constraints(), 512u + 21006u);

    groth16::ConstraintCounter constant;
    std::vector<Boolean> fixed(512, Boolean::constant(true));
    blake2s(constant, fixed, {'1', '2', '3', '4', '5', '6', '7', '8'});
    EXPECT_EQ(constant.num_constraints(), 0u);
}

Fr fr_from_be_hex(const std::string& hex)
{
    const auto bytes = testsupport::from_hex(hex);
    std::array<std::uint8_t, 32> be{};
    std::copy(bytes.begin(), bytes.end(), be.begin() + (32 - bytes.size()));
    return Fr::from_bytes_be(be).value();
}

TEST(PedersenGadget, MatchesPublishedVectors)
{
    const auto doc = nlohmann::json::parse(testsupport::read_testdata("sapling-crypto/pedersen_hash.json"));
    std::size_t checked = 0;
    for (const auto& v : doc.at("vectors")) {
        const auto all = v.at("input_bits").get<std::vector<int>>();
        std::array<bool, 6> personal{};
        for (int i = 0; i < 6; ++i) personal[i] = all[i] != 0;
        std::vector<bool> message(all.begin() + 6, all.end());

        groth16::ProvingAssignment cs;
        const auto bits = allocate_bits(cs, message);
        const EdwardsPoint p = pedersen_hash(cs, personal, bits, pedersen_segment_tables());
        EXPECT_FALSE(cs.failure());
        EXPECT_FALSE(cs.first_unsatisfied());
        EXPECT_TRUE(p.u().value == fr_from_be_hex(v.at("hash_u_be").get<std::string>())) << checked;
        EXPECT_TRUE(p.v().value == fr_from_be_hex(v.at("hash_v_be").get<std::string>())) << checked;
        ++checked;
    }
    EXPECT_EQ(checked, 37u);
}

TEST(PedersenGadget, MatchesTheHashOutsideTheCircuit)
{
    const std::uint32_t seed = 0x0bed5e11;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    for (std::size_t length : {0, 1, 2, 3, 182, 183, 184, 185, 300, 510, 576, 750}) {
        std::vector<bool> message(length);
        for (std::size_t i = 0; i < length; ++i) message[i] = rng() & 1;
        const std::size_t level = rng() % 32;
        const auto personal = length % 2 ? jubjub::PedersenPersonalisation::note_commitment()
                                         : jubjub::PedersenPersonalisation::merkle_tree(level);
        const auto flat = std::make_unique<bool[]>(length + 1);
        for (std::size_t i = 0; i < length; ++i) flat[i] = message[i];
        const auto expected = jubjub::pedersen_hash(personal, std::span<const bool>(flat.get(), length)).to_affine();

        groth16::ProvingAssignment cs;
        const EdwardsPoint p = pedersen_hash(cs, personal.bits, allocate_bits(cs, message), pedersen_segment_tables());
        EXPECT_EQ(cs.first_unsatisfied(), std::nullopt) << length;
        EXPECT_TRUE(p.u().value == expected.u && p.v().value == expected.v) << length;
    }
}

std::vector<bool> scalar_bits(const Fs& s, std::size_t n)
{
    const auto limbs = s.to_canonical_limbs();
    std::vector<bool> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = ((limbs[i / 64] >> (i % 64)) & 1) != 0;
    return out;
}

Fs random_scalar(std::mt19937& rng)
{
    std::array<std::uint8_t, 64> wide;
    for (auto& b : wide) b = static_cast<std::uint8_t>(rng());
    return Fs::from_bytes_wide_le(wide);
}

TEST(EccGadget, MultiplicationsMatchTheCurveOutsideTheCircuit)
{
    const std::uint32_t seed = 0x5ca1a7;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const jubjub::Generator generators[] = {jubjub::Generator::spending_key, jubjub::Generator::value_commitment_value,
                                            jubjub::Generator::nullifier_position};
    for (int round = 0; round < 3; ++round) {
        const Fs s = random_scalar(rng);
        const jubjub::Generator g = generators[round];

        groth16::ProvingAssignment cs;
        const auto bits = allocate_bits(cs, scalar_bits(s, 252));
        const EdwardsPoint fixed = fixed_base_multiplication(cs, fixed_base_windows(g), bits);
        const auto expected_fixed = (jubjub::generator(g) * s).to_affine();
        EXPECT_TRUE(fixed.u().value == expected_fixed.u && fixed.v().value == expected_fixed.v);

        const jubjub::Point base = jubjub::generator(jubjub::Generator::proof_generation_key) * random_scalar(rng);
        const EdwardsPoint witnessed = EdwardsPoint::witness(cs, base.to_affine());
        const EdwardsPoint variable = witnessed.mul(cs, bits);
        const auto expected_variable = (base * s).to_affine();
        EXPECT_TRUE(variable.u().value == expected_variable.u && variable.v().value == expected_variable.v);

        // Short scalars (values, positions) use fewer windows.
        const std::uint64_t v = rng();
        const auto short_bits = allocate_bits(cs, scalar_bits(Fs::from_u64(v), 32));
        const EdwardsPoint short_fixed = fixed_base_multiplication(cs, fixed_base_windows(g), short_bits);
        const auto expected_short = (jubjub::generator(g) * Fs::from_u64(v & 0xffffffff)).to_affine();
        EXPECT_TRUE(short_fixed.u().value == expected_short.u && short_fixed.v().value == expected_short.v);

        EXPECT_EQ(cs.first_unsatisfied(), std::nullopt);
    }
}

TEST(PedersenGadget, ConstraintCountsOfTheSaplingUses)
{
    struct Case {
        std::array<bool, 6> personal;
        std::size_t bits;
        std::size_t expected;
    };
    for (const Case& c : {Case{note_commitment_personalisation(), 576, 982},
                          Case{merkle_tree_personalisation(0), 510, 867},
                          Case{merkle_tree_personalisation(31), 510, 867}}) {
        groth16::ConstraintCounter cs;
        std::vector<Boolean> bits;
        for (std::size_t i = 0; i < c.bits; ++i) bits.push_back(Boolean::is(AllocatedBit::alloc(cs, std::nullopt)));
        pedersen_hash(cs, c.personal, bits, pedersen_segment_tables());
        EXPECT_EQ(cs.num_constraints(), c.bits + c.expected);
        EXPECT_EQ(cs.num_aux(), c.bits + c.expected);
    }
}

TEST(StrictBits, AcceptsTheLargestElementAndRefusesANonCanonicalForm)
{
    const Fr minus_one = -Fr::one();
    {
        groth16::ProvingAssignment cs;
        const AllocatedNum n = AllocatedNum::alloc(cs, minus_one);
        const auto bits = n.to_bits_le_strict(cs);
        EXPECT_FALSE(cs.first_unsatisfied());
        EXPECT_EQ(bits.size(), 255u);
        EXPECT_EQ(cs.aux().size(), 1u + 255u + 132u);
        EXPECT_EQ(cs.num_constraints(), 388u);
    }
    // The lowest bit is allocated last; r - 1 has it clear. Setting it spells
    // r, which must be refused by that bit's own constraint.
    const std::size_t last = 255 + 132;
    groth16::ProvingAssignment inner;
    Tampering cs(inner, last, Fr::one());
    const AllocatedNum n = AllocatedNum::alloc(cs, minus_one);
    n.to_bits_le_strict(cs);
    ASSERT_TRUE(inner.first_unsatisfied());
    EXPECT_EQ(*inner.first_unsatisfied(), 255u + 132u - 1u);
}

TEST(Multipack, PacksLikeTheVerifier)
{
    std::mt19937 rng(7);
    for (std::size_t n : {0, 1, 253, 254, 255, 256, 600}) {
        std::vector<bool> bits(n);
        for (std::size_t i = 0; i < n; ++i) bits[i] = rng() & 1;
        groth16::ProvingAssignment cs;
        pack_into_inputs(cs, allocate_bits(cs, bits));
        EXPECT_FALSE(cs.first_unsatisfied());
        const auto expected = compute_multipacking(bits);
        ASSERT_EQ(cs.inputs().size(), expected.size() + 1);
        for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_TRUE(cs.inputs()[i + 1] == expected[i]);
    }
}

TEST(ProvingAssignment, ReportsMissingValuesAndKeepsDensity)
{
    groth16::ProvingAssignment cs;
    const auto a = cs.alloc(Fr::from_u64(3));
    const auto b = cs.alloc(std::nullopt);
    EXPECT_TRUE(cs.failure());
    groth16::LinearCombination lb(b);
    lb.add(groth16::ONE);
    cs.enforce(groth16::LinearCombination(a), lb, groth16::LinearCombination(a));
    EXPECT_FALSE(cs.first_unsatisfied());  // 3 * (0 + 1) = 3
    EXPECT_EQ(cs.density().a_aux(), (std::vector<bool>{true, false}));
    EXPECT_EQ(cs.density().b_aux(), (std::vector<bool>{false, true}));
    EXPECT_EQ(cs.density().b_input(), (std::vector<bool>{true}));

    cs.add_input_constraints();
    EXPECT_EQ(cs.num_constraints(), 2u);
    EXPECT_TRUE(cs.a()[1] == Fr::one());
    EXPECT_TRUE(cs.b()[1].is_zero() && cs.c()[1].is_zero());
}

}  // namespace
