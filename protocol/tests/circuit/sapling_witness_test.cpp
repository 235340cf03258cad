// The Sapling circuits with real witnesses: notes and keys from the published
// test vectors must satisfy every constraint and give the published public
// values (note commitment, nullifier, ephemeral key, value commitment); a
// witness that lies is caught by the satisfaction check.

#include <gtest/gtest.h>

#include <string>

#include "protocol/src/circuit/multipack.hpp"
#include "protocol/src/circuit/pedersen_hash.hpp"
#include "protocol/src/circuit/sapling.hpp"
#include "protocol/src/circuit/tables.hpp"
#include "protocol/src/groth16/constraint_system.hpp"
#include "protocol/tests/circuit/tampering.hpp"
#include "protocol/src/jubjub/group_hash.hpp"
#include "protocol/src/jubjub/pedersen.hpp"
#include "protocol/tests/sapling/vectors.hpp"

namespace {

using namespace protocol;
using namespace protocol::circuit;
using circuit_tests::Tampering;

// --- Witness helpers ---------------------------------------------------------

PointUV decode_point(const std::array<std::uint8_t, 32>& bytes)
{
    return jubjub::Point::from_bytes(bytes).value().to_affine();
}

// DiversifyHash(d).
PointUV diversify_hash(std::span<const std::uint8_t> d)
{
    // A diversifier need not hash to a point, so the result has to be unwrapped; a default
    // diversifier is by definition one that does.
    return jubjub::group_hash("Zcash_gd", d).value().to_affine();
}

// Copies the bytes into a zero-filled buffer of 32, so a shorter little-endian input reads as if
// its high bytes were zero. The copy has no bound of its own: the caller must not pass more than
// 32 bytes.
template <class Array>
Fr fr_le(const Array& bytes)
{
    std::array<std::uint8_t, 32> b{};
    std::copy(bytes.begin(), bytes.end(), b.begin());
    return Fr::from_bytes_le(b).value();
}

// Reads bytes like fr_le, but into the scalar field of Jubjub, which holds nsk, rcm and esk. Fr
// holds point coordinates and hashes, so the two are not interchangeable.
template <class Array>
Fs fs_le(const Array& bytes)
{
    std::array<std::uint8_t, 32> b{};
    std::copy(bytes.begin(), bytes.end(), b.begin());
    return Fs::from_bytes_le(b).value();
}

// Horner's rule in the field: "437" goes through 4, 43 and 437, so numbers far wider than 64 bits
// can be read. The string must hold decimal digits alone; an empty one gives zero.
Fr fr_decimal(const std::string& s)
{
    Fr r = Fr::zero();
    for (char c : s) r = r * Fr::from_u64(10) + Fr::from_u64(static_cast<std::uint64_t>(c - '0'));
    return r;
}

// The Merkle root above `leaf` for a path.
Fr merkle_root(const Fr& leaf, const std::array<std::optional<AuthPathElement>, SAPLING_TREE_DEPTH>& path)
{
    Fr cur = leaf;
    for (std::size_t level = 0; level < SAPLING_TREE_DEPTH; ++level) {
        const Fr& sibling = path[level]->sibling;
        // A node that is the right child has its sibling on the left, so the arguments swap. The
        // level goes into the hash too, which makes equal pairs at different heights hash
        // differently. Every path element must be set, as it is dereferenced unchecked.
        cur = path[level]->current_is_right ? jubjub::merkle_hash(level, sibling, cur)
                                            : jubjub::merkle_hash(level, cur, sibling);
    }
    return cur;
}

// Builds a made-up but repeatable path whose left and right turns spell out the position, lowest
// bit first: position 5 (binary 101) is a right child at levels 0 and 2 and a left child
// elsewhere. The circuit gets the note's position from these turns alone, so they must agree with
// note_pos for the published nullifier to come out.
std::array<std::optional<AuthPathElement>, SAPLING_TREE_DEPTH> auth_path_for(std::uint64_t position)
{
    std::array<std::optional<AuthPathElement>, SAPLING_TREE_DEPTH> path;
    Fr sibling = Fr::from_u64(0x5eed);
    for (std::size_t i = 0; i < SAPLING_TREE_DEPTH; ++i) {
        // Each sibling follows from the one before: level 0 gets 0x5eed squared plus 1, level 1
        // the square of that plus 2. Any field elements would do, since the anchor is computed
        // from the same path.
        sibling = sibling.square() + Fr::from_u64(i + 1);
        path[i] = AuthPathElement{sibling, ((position >> i) & 1) != 0};
    }
    return path;
}

// --- Spend -----------------------------------------------------------------

struct SpendCase {
    // The witness, with the public values it must lead to kept beside it: ak for inputs 1 and 2,
    // nf_inputs for inputs 6 and 7.
    SpendCircuit circuit;
    PointUV ak;
    std::vector<Fr> nf_inputs;
};

SpendCase spend_case(const sapling_vectors::Row& row)
{
    SpendCase c;
    c.ak = decode_point(sapling_vectors::array<32>(row, "ak"));
    const auto d = sapling_vectors::bytes(row, "default_d");
    const std::uint64_t position = row.at("note_pos").get<std::uint64_t>();

    c.circuit.ak = c.ak;
    c.circuit.nsk = fs_le(sapling_vectors::bytes(row, "nsk"));
    c.circuit.g_d = diversify_hash(d);
    // The commitment randomness is an arbitrary number. It affects inputs 3 and 4, which the spend
    // tests do not compare, and has no part in the nullifier.
    c.circuit.value_commitment = ValueCommitmentOpening{row.at("note_v").get<std::uint64_t>(), Fs::from_u64(9876543210)};
    c.circuit.rcm = fs_le(sapling_vectors::bytes(row, "note_r"));
    c.circuit.ar = Fs::zero();  // rk = ak, so the first two inputs are known
    c.circuit.auth_path = auth_path_for(position);
    // The root starts from the published note_cmu, not from a commitment computed here. For a note
    // with value, the anchor constraint therefore also proves that the circuit arrives at the
    // published commitment.
    c.circuit.anchor = merkle_root(fr_le(sapling_vectors::bytes(row, "note_cmu")), c.circuit.auth_path);
    // A nullifier has 256 bits and one field element can safely carry 254, so it is packed into
    // two inputs, of 254 and 2 bits.
    c.nf_inputs = compute_multipacking(bytes_to_bits_le(sapling_vectors::bytes(row, "note_nf")));
    return c;
}

TEST(SpendWitness, KeyComponentVectorsSatisfyTheCircuitAndGiveTheNullifier)
{
    const auto rows = sapling_vectors::load("sapling_key_components.json");
    ASSERT_GE(rows.size(), 3u);
    // With at least three rows, the last index differs from 0 and 1, so three separate rows are
    // run.
    for (std::size_t i : {std::size_t{0}, std::size_t{1}, rows.size() - 1}) {
        const SpendCase c = spend_case(rows[i]);
        groth16::ProvingAssignment cs;
        synthesize(cs, c.circuit);
        EXPECT_FALSE(cs.failure()) << "row " << i;
        EXPECT_EQ(cs.first_unsatisfied(), std::nullopt) << "row " << i;
        // Input 0 is the constant one, so the seven public values sit at 1 to 7. This check must
        // stop the test on failure because the lines below index up to 7.
        ASSERT_EQ(cs.inputs().size(), 8u);
        EXPECT_TRUE(cs.inputs()[1] == c.ak.u && cs.inputs()[2] == c.ak.v) << "row " << i;
        EXPECT_TRUE(cs.inputs()[5] == *c.circuit.anchor) << "row " << i;
        EXPECT_TRUE(cs.inputs()[6] == c.nf_inputs[0] && cs.inputs()[7] == c.nf_inputs[1]) << "row " << i;
        EXPECT_EQ(cs.aux().size(), 98638u);
    }
}

TEST(SpendWitness, WrongAnchorIsCaughtUnlessTheNoteIsWorthNothing)
{
    const auto rows = sapling_vectors::load("sapling_key_components.json");
    // Skips worthless notes, for which the circuit would accept the shifted anchor. The data must
    // contain a note with value, or the loop runs past the rows.
    std::size_t with_value = 0;
    while (rows[with_value].at("note_v").get<std::uint64_t>() == 0) ++with_value;

    SpendCase c = spend_case(rows[with_value]);
    c.circuit.anchor = *c.circuit.anchor + Fr::one();
    // The error text is checked as well, because assign also fails for a missing witness and that
    // would not show that the anchor constraint works.
    const auto refused = assign(c.circuit);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find("does not satisfy"), std::string::npos) << refused.error().message;

    // A zero-value (dummy) spend may name any anchor.
    c.circuit.value_commitment->value = 0;
    // Changing the value also changes the note commitment, so the circuit's root has moved as well
    // as the anchor. Both are accepted because the difference between root and anchor is
    // multiplied by the value, here zero.
    const auto dummy = assign(c.circuit);
    ASSERT_TRUE(dummy) << dummy.error().message;
    EXPECT_EQ(dummy->num_constraints(), 98777u);
}

TEST(SpendWitness, RandomisedKeyAndMissingWitness)
{
    const auto rows = sapling_vectors::load("sapling_key_components.json");
    SpendCase c = spend_case(rows[1]);
    // A non-zero ar shifts the public key away from ak: the constraints still hold, but input 1 is
    // no longer the u coordinate of ak.
    c.circuit.ar = Fs::from_u64(0xa1fa);
    groth16::ProvingAssignment cs;
    synthesize(cs, c.circuit);
    EXPECT_EQ(cs.first_unsatisfied(), std::nullopt);
    EXPECT_FALSE(cs.inputs()[1] == c.ak.u);

    c.circuit.nsk.reset();
    const auto missing = assign(c.circuit);
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message.find("missing"), std::string::npos) << missing.error().message;
}

// --- Output ----------------------------------------------------------------

OutputCircuit output_circuit(const sapling_vectors::Row& row, Fs rcv)
{
    OutputCircuit c;
    c.g_d = diversify_hash(sapling_vectors::bytes(row, "default_d"));
    c.pk_d = decode_point(sapling_vectors::array<32>(row, "default_pk_d"));
    c.value_commitment = ValueCommitmentOpening{row.at("v").get<std::uint64_t>(), rcv};
    c.rcm = fs_le(sapling_vectors::bytes(row, "rcm"));
    c.esk = fs_le(sapling_vectors::bytes(row, "esk"));
    return c;
}

TEST(OutputWitness, NoteEncryptionVectorsGiveTheirEphemeralKeyAndCommitment)
{
    const auto rows = sapling_vectors::load("sapling_note_encryption.json");
    for (std::size_t i : {std::size_t{0}, std::size_t{3}, rows.size() - 1}) {
        const auto& row = rows[i];
        groth16::ProvingAssignment cs;
        synthesize(cs, output_circuit(row, Fs::from_u64(1000)));
        EXPECT_FALSE(cs.failure()) << "row " << i;
        EXPECT_EQ(cs.first_unsatisfied(), std::nullopt) << "row " << i;
        ASSERT_EQ(cs.inputs().size(), 6u);
        const PointUV epk = decode_point(sapling_vectors::array<32>(row, "epk"));
        EXPECT_TRUE(cs.inputs()[3] == epk.u && cs.inputs()[4] == epk.v) << "row " << i;
        // The note commitment is made public by its u coordinate alone, so one input is compared
        // here where the ephemeral key takes two.
        EXPECT_TRUE(cs.inputs()[5] == fr_le(sapling_vectors::bytes(row, "cmu"))) << "row " << i;
        EXPECT_EQ(cs.aux().size(), 7821u);
        // The density the prover maps the a and b vectors with (published file: a 6298, b 4850).
        EXPECT_EQ(cs.inputs().size() + cs.density().a_aux_count(), 6298u);
        // The same figure as in the structure test: 1 dense input plus 4849 dense auxiliary
        // variables.
        EXPECT_EQ(cs.density().b_input_count() + cs.density().b_aux_count(), 4850u);
    }
}

TEST(OutputWitness, ValueCommitmentMatchesTheReferenceVectors)
{
    // value i with rcv = 1000 (i + 1), from the reference circuit's tests.
    const char* expected[][2] = {
        {"43821661663052659750276289184181083197337192946256245809816728673021647664276",
         "27630722367128086497290371604583225252915685718989450292520883698391703910"},
        {"7220807656052227578299730541645543434083158611414003423211850718229633594616",
         "23310648738313092772044712773481584369462075017189681529702825235349449805260"},
        {"13239753550660714843257636471668037031928211668773449453628093339627668081697",
         "25709635353183537915646348052945798827495141780341329896098121888376871589480"},
    };
    const auto rows = sapling_vectors::load("sapling_note_encryption.json");
    for (std::uint64_t i = 0; i < 3; ++i) {
        OutputCircuit c = output_circuit(rows[0], Fs::from_u64(1000 * (i + 1)));
        // A value commitment depends on the value and rcv alone, so row 0 can supply the other
        // fields. Its own note commitment no longer applies and is not compared.
        c.value_commitment->value = i;
        groth16::ProvingAssignment cs;
        synthesize(cs, c);
        EXPECT_EQ(cs.first_unsatisfied(), std::nullopt);
        EXPECT_TRUE(cs.inputs()[1] == fr_decimal(expected[i][0])) << i;
        EXPECT_TRUE(cs.inputs()[2] == fr_decimal(expected[i][1])) << i;
    }
}

// A prover that substitutes one value anywhere is caught.
TEST(OutputWitness, AnyChangedValueBreaksAConstraint)
{
    const auto rows = sapling_vectors::load("sapling_note_encryption.json");
    const OutputCircuit c = output_circuit(rows[1], Fs::from_u64(77));
    // The indices run from the first auxiliary variable to the last, 7820 of 7821.
    for (std::size_t index : {0, 63, 64, 500, 1300, 3000, 7000, 7820}) {
        groth16::ProvingAssignment inner;
        // No replacement is given, so the chosen variable is stored as its honest value plus one.
        // Tampering finds it by the number of variables already in inner, so each index needs a
        // fresh assignment.
        Tampering cs(inner, index);
        synthesize(cs, c);
        EXPECT_TRUE(inner.first_unsatisfied()) << "aux " << index;
    }
}

}  // namespace
