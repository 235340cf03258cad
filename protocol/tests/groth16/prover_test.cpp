// The Groth16 prover and verifier on real data: Output proofs made by our
// prover with the published sapling-output.params verify under its key, every
// Sapling output proof of the real blocks in the test data verifies under the
// same key, and a Spend proof made under parameters from our own test set-up
// verifies (the published spend parameters are not at hand). Changed inputs,
// changed proof bytes and unsatisfied witnesses fail.

#include <gtest/gtest.h>

#include <string>

#include "protocol/src/circuit/multipack.hpp"
#include "protocol/src/circuit/sapling.hpp"
#include "protocol/src/groth16/generator.hpp"
#include "protocol/src/groth16/prover.hpp"
#include "protocol/src/hash/blake2.hpp"
#include "protocol/src/jubjub/group_hash.hpp"
#include "protocol/src/jubjub/pedersen.hpp"
#include "protocol/src/jubjub/point.hpp"
#include "protocol/src/transaction/block.hpp"
#include "protocol/tests/sapling/vectors.hpp"
#include "tests/support/testdata.hpp"

namespace {

using namespace protocol;
using namespace protocol::groth16;
using circuit::PointUV;

// Compared as text with the output of hex(), so it has to stay in lower case.
constexpr const char* OUTPUT_PARAMS_BLAKE2B =
    "657e3d38dbb5cb5e7dd2970e8b03d69b4787dd907285b5a7f0790dcc8072f60bf593b32cc2d1c030e00ff5ae64bf84c5c3beb84ddc841d48264b4a171744d028";

std::string hex(std::span<const std::uint8_t> bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// The span borrows the string's memory, so the string must outlive each use of it; a temporary
// would do only within a single expression.
std::span<const std::uint8_t> as_bytes(const std::string& s)
{
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The published output parameters, read once after their digest is checked.
const Parameters& output_params()
{
    // The static initializer runs once, on first use, and later tests share the result. A
    // value-returning function cannot use ASSERT, so a file that does not read records a failure
    // and leaves empty Parameters, on which the tests that follow fail too.
    static const Parameters params = [] {
        const std::string file = testsupport::read_testdata("sapling-params/sapling-output.params");
        EXPECT_EQ(hex(hash::blake2b512(as_bytes(file))), OUTPUT_PARAMS_BLAKE2B);
        auto read = read_parameters(as_bytes(file));
        EXPECT_TRUE(read) << read.error().message;
        return read ? std::move(*read) : Parameters{};
    }();
    return params;
}

const PreparedVerifyingKey& output_key()
{
    // Built once from the shared parameters, whose loading the first call triggers. The tests
    // reuse it for each verification against the output key.
    static const PreparedVerifyingKey key(output_params().vk);
    return key;
}

// Copies into a fixed 32-byte array, so the input must not be longer. value() throws if the bytes
// are not a canonical scalar, which ends the test instead of going on with a wrong witness.
template <class Array>
Fs fs_le(const Array& bytes)
{
    std::array<std::uint8_t, 32> b{};
    std::copy(bytes.begin(), bytes.end(), b.begin());
    return Fs::from_bytes_le(b).value();
}

// Takes at most 32 bytes and throws if they do not decode to a curve point; the circuits and the
// public inputs use affine coordinates.
PointUV decode_point(std::span<const std::uint8_t> bytes)
{
    std::array<std::uint8_t, 32> b{};
    std::copy(bytes.begin(), bytes.end(), b.begin());
    return jubjub::Point::from_bytes(b).value().to_affine();
}

// An output of the published note encryption vectors, with its public
// inputs computed outside the circuit: cv (u, v), epk (u, v), cmu.
struct OutputCase {
    circuit::OutputCircuit circuit;
    std::vector<Fr> inputs;
};

OutputCase output_case(const sapling_vectors::Row& row)
{
    OutputCase c;
    // A fixed commitment randomness chosen here. cv is recomputed from the same value and rcv
    // below, so the witness and the public input agree.
    const Fs rcv = Fs::from_u64(0x0123456789);
    const std::uint64_t value = row.at("v").get<std::uint64_t>();
    // The circuit takes the point, not the diversifier, so default_d is hashed to the curve first.
    // A diversifier that maps to no point throws.
    c.circuit.g_d = jubjub::group_hash("Zcash_gd", sapling_vectors::bytes(row, "default_d")).value().to_affine();
    c.circuit.pk_d = decode_point(sapling_vectors::bytes(row, "default_pk_d"));
    c.circuit.value_commitment = circuit::ValueCommitmentOpening{value, rcv};
    c.circuit.rcm = fs_le(sapling_vectors::bytes(row, "rcm"));
    c.circuit.esk = fs_le(sapling_vectors::bytes(row, "esk"));
    const auto cv = jubjub::value_commitment(value, rcv).to_affine();
    const PointUV epk = decode_point(sapling_vectors::bytes(row, "epk"));
    std::array<std::uint8_t, 32> cmu{};
    const auto cmu_bytes = sapling_vectors::bytes(row, "cmu");
    std::copy(cmu_bytes.begin(), cmu_bytes.end(), cmu.begin());
    // The order is part of the statement: it must match the order in which the circuit exposes its
    // public inputs, or a valid proof would fail.
    c.inputs = {cv.u, cv.v, epk.u, epk.v, Fr::from_bytes_le(cmu).value()};
    return c;
}

TEST(Groth16Output, ProofWithThePublishedParametersVerifies)
{
    const Parameters& params = output_params();
    // Only the structure is wanted, so a circuit with no witness is enough to count the
    // constraints and compare the shape they require with that of the loaded file.
    circuit::OutputCircuit empty;
    ConstraintCounter counter;
    circuit::synthesize(counter, empty);
    EXPECT_EQ(required_shape(counter), shape_of(params));

    const auto rows = sapling_vectors::load("sapling_note_encryption.json");
    for (std::size_t i : {std::size_t{0}, std::size_t{5}}) {
        SCOPED_TRACE(i);
        const OutputCase c = output_case(rows[i]);
        auto assignment = circuit::assign(c.circuit);
        ASSERT_TRUE(assignment) << assignment.error().message;
        // The assignment is moved into the prover and cannot be used again, so each proof needs a
        // fresh one.
        auto proof = create_random_proof(params, std::move(*assignment));
        ASSERT_TRUE(proof) << proof.error().message;
        EXPECT_TRUE(output_key().verify(*proof, c.inputs));

        // Through the wire encoding and back.
        const auto decoded = decode_proof(encode_proof(*proof));
        ASSERT_TRUE(decoded);
        EXPECT_TRUE(*decoded == *proof);

        // Shifts one input at a time by one, which shows that each of the five is bound by the
        // proof.
        for (std::size_t k = 0; k < c.inputs.size(); ++k) {
            std::vector<Fr> changed = c.inputs;
            changed[k] = changed[k] + Fr::one();
            EXPECT_FALSE(output_key().verify(*proof, changed)) << "input " << k;
        }
        // Four of the five inputs: a short list must be refused, not filled up.
        EXPECT_FALSE(output_key().verify(*proof, std::span(c.inputs).first(4)));
    }
}

TEST(Groth16Output, FixedBlindingGivesOneProofAndUnsatisfiedWitnessIsRefused)
{
    const auto rows = sapling_vectors::load("sapling_note_encryption.json");
    const OutputCase c = output_case(rows[2]);
    // With the witness and both blinding values fixed, a Groth16 proof is fully determined, so two
    // runs must agree. create_random_proof would give a different proof each time.
    const Fr r = Fr::from_u64(0x7261), s = Fr::from_u64(0x73);
    auto first = create_proof(output_params(), circuit::assign(c.circuit).value(), r, s);
    auto second = create_proof(output_params(), circuit::assign(c.circuit).value(), r, s);
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(*first == *second);
    EXPECT_TRUE(output_key().verify(*first, c.inputs));

    // A witness that breaks one constraint: the prover refuses it before any work.
    ProvingAssignment bad;
    circuit::synthesize(bad, c.circuit);
    // Adds the constraint 1 · 1 = 0, which no witness can satisfy, to an otherwise valid
    // assignment.
    bad.enforce(LinearCombination(ONE), LinearCombination(ONE), LinearCombination());
    const auto refused = create_proof(output_params(), std::move(bad), r, s);
    ASSERT_FALSE(refused);
    // Checking the text ensures the refusal is for the unsatisfied constraint and not for some
    // other mismatch, such as the extra constraint changing the shape.
    EXPECT_NE(refused.error().message.find("does not satisfy"), std::string::npos) << refused.error().message;

    // Parameters of another shape are refused too.
    Parameters short_params = output_params();
    short_params.l.pop_back();
    const auto misfit = create_proof(short_params, circuit::assign(c.circuit).value(), r, s);
    ASSERT_FALSE(misfit);
    EXPECT_NE(misfit.error().message.find("length of l"), std::string::npos);
}

// Every Sapling output in the real blocks, mainnet and testnet (the same parameters).
TEST(Groth16Output, EveryOutputProofOfTheRealBlocksVerifies)
{
    struct BlockFile {
        const char* name;
        chain::ConsensusBranch branch;
        // How many Sapling outputs the block holds, so that a reader that skipped some would be
        // noticed.
        std::size_t outputs;
    };
    using B = chain::ConsensusBranch;
    const BlockFile files[] = {
        {"block-main-0-419-201.txt", B::Sapling, 5},    {"block-main-0-419-202.txt", B::Sapling, 2},
        {"block-main-0-653-601.txt", B::Blossom, 9},    {"block-main-0-949-496.txt", B::Heartwood, 1},
        {"block-main-0-975-066.txt", B::Heartwood, 5},  {"block-main-1-687-106.txt", B::Nu5, 5},
        {"block-main-1-687-107.txt", B::Nu5, 3},        {"block-main-1-687-108.txt", B::Nu5, 2},
        {"block-main-1-687-113.txt", B::Nu5, 5},        {"block-test-0-914-678.txt", B::Heartwood, 1},
        {"block-test-0-925-483.txt", B::Heartwood, 4},  {"block-test-1-842-432.txt", B::Nu5, 1},
    };
    // Counts outputs across all files, not per block, so the place of the flipped bit keeps moving
    // from one proof to the next.
    std::size_t flip = 0;
    for (const BlockFile& f : files) {
        SCOPED_TRACE(f.name);
        std::string text = testsupport::read_testdata(std::string("chain/blocks/") + f.name);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        // The branch is passed in because it comes from the table and not from the file's text.
        const auto block = tx::read_block(testsupport::from_hex(text), f.branch);
        ASSERT_TRUE(block) << block.error().message;
        std::size_t outputs = 0;
        for (const auto& t : block->transactions) {
            // Transactions without a Sapling part have no outputs to check.
            if (!t.tx.sapling) continue;
            for (const auto& out : t.tx.sapling->outputs) {
                ++outputs;
                const auto cv = jubjub::Point::from_bytes(out.cv).value().to_affine();
                const auto epk = jubjub::Point::from_bytes(out.ephemeral_key).value().to_affine();
                // The same order as in output_case, but taken from chain data: cv and epk are
                // decoded to affine coordinates, and cmu is read as a little-endian field element.
                const std::vector<Fr> inputs{cv.u, cv.v, epk.u, epk.v, Fr::from_bytes_le(out.cmu).value()};
                const auto proof = decode_proof(out.proof);
                ASSERT_TRUE(proof) << proof.error().message;
                EXPECT_TRUE(output_key().verify(*proof, inputs));

                // One flipped bit, at a different place for each proof: refused
                // as an encoding or fails the check.
                auto bytes = out.proof;
                // The first proof has bit 0 of byte 5 flipped, the second bit 1 of byte 42, and so
                // on; the modulus keeps the index inside the proof.
                bytes[(flip * 37 + 5) % PROOF_BYTES] ^= static_cast<std::uint8_t>(1u << (flip % 8));
                ++flip;
                const auto bad = decode_proof(bytes);
                // Either outcome counts as a refusal. The order of the test matters, since bad may
                // be dereferenced only once it is known to hold a proof.
                EXPECT_TRUE(!bad || !output_key().verify(*bad, inputs));
            }
        }
        EXPECT_EQ(outputs, f.outputs);
    }
    // The sum of the counts in the table, 5 + 2 + 9 + 1 + 5 + 5 + 3 + 2 + 5 + 1 + 4 + 1 = 43.
    EXPECT_EQ(flip, 43u);
}

// --- Spend under parameters from the test set-up ---------------------------

Fr fr_le(std::span<const std::uint8_t> bytes)
{
    std::array<std::uint8_t, 32> b{};
    std::copy(bytes.begin(), bytes.end(), b.begin());
    return Fr::from_bytes_le(b).value();
}

TEST(Groth16Spend, ProofUnderGeneratedParametersVerifies)
{
    const std::array<std::uint8_t, 4> seed{'s', 'p', 'n', 'd'};
    circuit::SpendCircuit empty;
    // Parameters depend on the circuit's structure and not on a witness, so the callback
    // synthesizes the empty circuit.
    auto generated = generate_test_parameters([&](ConstraintSystem& cs) { circuit::synthesize(cs, empty); }, seed);
    ASSERT_TRUE(generated) << generated.error().message;
    // The shape of the published spend parameters: ic 8, h 2^17 - 1, l 98638, a 85390, b 61300.
    EXPECT_EQ(shape_of(*generated), (ParameterShape{8, 131071, 98638, 85390, 61300}));

    const auto row = sapling_vectors::load("sapling_key_components.json").at(2);
    const PointUV ak = decode_point(sapling_vectors::bytes(row, "ak"));
    circuit::SpendCircuit spend;
    spend.ak = ak;
    spend.nsk = fs_le(sapling_vectors::bytes(row, "nsk"));
    spend.g_d = jubjub::group_hash("Zcash_gd", sapling_vectors::bytes(row, "default_d")).value().to_affine();
    const std::uint64_t value = row.at("note_v").get<std::uint64_t>();
    const Fs rcv = Fs::from_u64(424242);
    spend.value_commitment = circuit::ValueCommitmentOpening{value, rcv};
    spend.rcm = fs_le(sapling_vectors::bytes(row, "note_r"));
    // A zero re-randomization leaves the spend key unchanged, which is why ak itself can stand as
    // the first two public inputs below.
    spend.ar = Fs::zero();
    const std::uint64_t position = row.at("note_pos").get<std::uint64_t>();
    Fr node = fr_le(sapling_vectors::bytes(row, "note_cmu"));
    // The siblings are arbitrary but repeatable: each is the square of the last plus one, so level
    // 0 uses 99² + 1 = 9802. Any path will do, because the anchor is computed from it.
    Fr sibling = Fr::from_u64(99);
    for (std::size_t level = 0; level < circuit::SAPLING_TREE_DEPTH; ++level) {
        sibling = sibling.square() + Fr::one();
        // Bit number level of the position says whether the node is the right child. Position 5,
        // binary 101, is right at levels 0 and 2 and left at level 1, and the argument order of
        // merkle_hash follows that.
        const bool right = ((position >> level) & 1) != 0;
        spend.auth_path[level] = circuit::AuthPathElement{sibling, right};
        node = right ? jubjub::merkle_hash(level, sibling, node) : jubjub::merkle_hash(level, node, sibling);
    }
    // After the last level, node is the root. It serves both as the witness's anchor and as the
    // public input.
    spend.anchor = node;

    const auto cv = jubjub::value_commitment(value, rcv).to_affine();
    // The nullifier's 256 bits do not fit in one element of a 255-bit field, so they are packed
    // into two, which become the last two inputs.
    const auto nf = circuit::compute_multipacking(circuit::bytes_to_bits_le(sapling_vectors::bytes(row, "note_nf")));
    ASSERT_EQ(nf.size(), 2u);
    // Seven inputs and the constant one account for the ic length of 8 checked above.
    const std::vector<Fr> inputs{ak.u, ak.v, cv.u, cv.v, node, nf[0], nf[1]};

    // Through the file format, as the wallet would load them.
    const auto file = write_parameters(*generated);
    EXPECT_EQ(file.size(), encoded_size(shape_of(*generated), 0));
    const auto params = read_parameters(file);
    ASSERT_TRUE(params) << params.error().message;

    auto assignment = circuit::assign(spend);
    ASSERT_TRUE(assignment) << assignment.error().message;
    // Proves with the parameters read back from the encoded file, so an error in writing or
    // reading them would show up as a failed proof.
    const auto proof = create_random_proof(*params, std::move(*assignment));
    ASSERT_TRUE(proof) << proof.error().message;
    const PreparedVerifyingKey key(params->vk);
    EXPECT_TRUE(key.verify(*proof, inputs));
    // Samples ak.u, the anchor and the second half of the nullifier.
    for (std::size_t k : {std::size_t{0}, std::size_t{4}, std::size_t{6}}) {
        std::vector<Fr> changed = inputs;
        changed[k] = changed[k] + Fr::one();
        EXPECT_FALSE(key.verify(*proof, changed)) << "input " << k;
    }
    // Under another key (the output one) the proof means nothing.
    EXPECT_FALSE(output_key().verify(*proof, inputs));
}

}  // namespace
