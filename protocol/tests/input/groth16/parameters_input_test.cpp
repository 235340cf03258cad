// The Groth16 parameter reader on the published Sapling output parameters,
// on damaged copies of them, and on seeded random mutations of a small file
// cut from them.

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "protocol/src/circuit/sapling.hpp"
#include "protocol/src/groth16/parameters.hpp"
#include "protocol/src/parallel/thread_pool.hpp"
#include "tests/support/testdata.hpp"

namespace {

using namespace protocol;
using bls12_381::SubgroupCheck;

// Read from disk once, on first use, and then shared by the tests. Take a copy before changing any
// byte.
const std::vector<std::uint8_t>& output_params()
{
    static const std::vector<std::uint8_t> bytes = [] {
        const std::string s = testsupport::read_testdata("sapling-params/sapling-output.params");
        return std::vector<std::uint8_t>(s.begin(), s.end());
    }();
    return bytes;
}

// Offsets of the length fields in the output file.
constexpr std::size_t IC_AT = 864;
// Each vector is a four-byte count followed by its points, 96 bytes in G1 and 192 in G2, so each
// offset follows from the one before. Here 864 + 4 + 6 * 96 = 1444, and L_AT is 1444 + 4 + 8191 *
// 96 = 787784.
constexpr std::size_t H_AT = 1444;
constexpr std::size_t L_AT = 787784;
constexpr std::size_t A_AT = 1538604;
constexpr std::size_t B1_AT = 2143216;
constexpr std::size_t B2_AT = 2608820;
constexpr std::size_t TRAILER_AT = 3540024;

// Writes big-endian, as the file's counts are stored. There is no bounds check: at + 3 has to lie
// inside the vector.
void put_u32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

std::uint32_t get_u32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    // The bytes are widened to unsigned before shifting, because a promoted int could overflow
    // when a byte of 0x80 or more moves up by 24.
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// Runs the circuit against a counter instead of a prover, so the expected vector lengths come from
// the code and not from any file.
groth16::ParameterShape synthesised_shape(const auto& circuit)
{
    groth16::ConstraintCounter counter;
    circuit::synthesize(counter, circuit);
    return groth16::required_shape(counter);
}

TEST(Groth16Parameters, ReadsThePublishedOutputParameters)
{
    const auto& bytes = output_params();
    const auto params = groth16::read_parameters(bytes, SubgroupCheck::no, &parallel::ThreadPool::global());
    ASSERT_TRUE(params) << params.error().message;

    // The lengths are those of ic, h, l, a and the two b vectors, which share the last number.
    const groth16::ParameterShape published{6, 8191, 7821, 6298, 4850};
    EXPECT_EQ(groth16::shape_of(*params), published);
    EXPECT_EQ(synthesised_shape(circuit::OutputCircuit{}), published);

    const auto alpha = bls12_381::g1_to_uncompressed(params->vk.alpha_g1);
    EXPECT_TRUE(std::equal(alpha.begin(), alpha.end(), bytes.begin()));
    // Literal bytes tie the test to this particular file; the comparison above would hold for any
    // file that was read correctly.
    EXPECT_EQ(testsupport::to_hex(alpha.data(), 8), "0db882cf5db3e856");
    EXPECT_TRUE(params->vk.gamma_g2 == bls12_381::g2_generator());
    const auto last = bls12_381::g2_to_uncompressed(params->b_g2.back());
    // The last b_g2 point ends where the trailer begins, so a match shows that the reader stayed
    // aligned through all the vectors.
    EXPECT_TRUE(std::equal(last.begin(), last.end(), bytes.begin() + TRAILER_AT - 192));

    // The key can be read alone from the front of the file, with the other vectors still following
    // it.
    const auto vk = groth16::read_verifying_key(bytes);
    ASSERT_TRUE(vk) << vk.error().message;
    EXPECT_EQ(vk->ic.size(), 6u);
}

TEST(Groth16Parameters, SynthesisGivesThePublishedFileSizes)
{
    // The second argument is the number of contributions. The trailer is 64 bytes, a four-byte
    // count and 544 bytes for each: 3540024 + 68 + 97 * 544 = 3592860.
    EXPECT_EQ(groth16::encoded_size(synthesised_shape(circuit::OutputCircuit{}), 97), 3592860u);
    // The spend file is not at hand; its published size pins its shape.
    const groth16::ParameterShape spend = synthesised_shape(circuit::SpendCircuit{});
    EXPECT_EQ(spend, (groth16::ParameterShape{8, 131071, 98638, 85390, 61300}));
    EXPECT_EQ(groth16::encoded_size(spend, 97), 47958396u);
}

TEST(Groth16Parameters, RefusesDamagedFiles)
{
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*damage)(std::vector<std::uint8_t>&);
        const char* error_part;
    };
    // Offsets into a vector are its start, 4 for the count, the index times the point size, then
    // the byte. H_AT + 4 + 95 is the last byte of h[0], so flipping its lowest bit changes y and
    // leaves the flags alone.
    const Case cases[] = {
        {"empty", [](auto& b) { b.clear(); }, "end"},
        {"inside the key", [](auto& b) { b.resize(700); }, "end"},
        {"before ic length", [](auto& b) { b.resize(IC_AT + 2); }, "end"},
        {"inside h", [](auto& b) { b.resize(H_AT + 4 + 96 * 100 + 50); }, "end"},
        {"inside the trailer", [](auto& b) { b.resize(TRAILER_AT + 30); }, "trailer"},
        {"one byte short", [](auto& b) { b.pop_back(); }, "trailer"},
        {"one byte more", [](auto& b) { b.push_back(0); }, "trailer"},
        {"l one longer", [](auto& b) { put_u32(b, L_AT, get_u32(b, L_AT) + 1); }, ""},
        {"h enormous", [](auto& b) { put_u32(b, H_AT, 0xffffffff); }, "end"},
        {"b_g2 shorter than b_g1", [](auto& b) { put_u32(b, B2_AT, get_u32(b, B2_AT) - 1); }, "differ"},
        {"more contributions", [](auto& b) { put_u32(b, TRAILER_AT + 64, get_u32(b, TRAILER_AT + 64) + 1); }, "trailer"},
        {"h[0] off the curve", [](auto& b) { b[H_AT + 4 + 95] ^= 1; }, "h[0]"},
        {"ic[5] off the curve", [](auto& b) { b[IC_AT + 4 + 5 * 96 + 60] ^= 0x10; }, "ic[5]"},
        {"b_g2[7] off the curve", [](auto& b) { b[B2_AT + 4 + 7 * 192 + 191] ^= 2; }, "b_g2[7]"},
        {"delta_g2 off the curve", [](auto& b) { b[672 + 100] ^= 4; }, "delta_g2"},
        {"a[3] the identity",
         [](auto& b) {
             std::memset(&b[A_AT + 4 + 3 * 96], 0, 96);
             // Must follow the memset, which would wipe it: the identity is the infinity flag 0x40
             // and 95 zero bytes.
             b[A_AT + 4 + 3 * 96] = 0x40;
         },
         "identity"},
        {"l[0] not canonical",
         [](auto& b) {
             std::memset(&b[L_AT + 4], 0xff, 48);
             // Clears the three flag bits, leaving x as 0x1fff..., above the modulus's 0x1a01...,
             // so the refusal is about the value and not the flags.
             b[L_AT + 4] = 0x1f;
         },
         "canonical"},
        {"b_g1[0] flagged compressed", [](auto& b) { b[B1_AT + 4] |= 0x80; }, "b_g1[0]"},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case keeps one case's damage out of the next and out of the shared
        // bytes.
        std::vector<std::uint8_t> bytes = output_params();
        c.damage(bytes);
        const auto params = groth16::read_parameters(bytes, SubgroupCheck::no, &parallel::ThreadPool::global());
        ASSERT_FALSE(params) << c.name;
        EXPECT_NE(params.error().message.find(c.error_part), std::string::npos)
            << c.name << ": " << params.error().message;
    }
}

// A small, well-formed file: the published key and the first two points of
// every vector, no trailer.
std::vector<std::uint8_t> small_file()
{
    const auto& b = output_params();
    // Takes the fixed-size key and the whole ic vector, 1444 bytes, unchanged.
    std::vector<std::uint8_t> out(b.begin(), b.begin() + IC_AT + 4 + 6 * 96);
    for (auto [at, size] : {std::pair{H_AT, 96}, {L_AT, 96}, {A_AT, 96}, {B1_AT, 96}, {B2_AT, 192}}) {
        const std::size_t start = out.size();
        // Copies the original count with two points; the count is then overwritten with 2 at the
        // remembered start. The finished file has 1444 + 4 * 196 + 388 = 2616 bytes.
        out.insert(out.end(), b.begin() + at, b.begin() + at + 4 + 2 * size);
        put_u32(out, start, 2);
    }
    return out;
}

TEST(Groth16Parameters, SmallFileWithSubgroupChecks)
{
    // Subgroup checks are on here, unlike in the tests on the full file, and no thread pool is
    // passed.
    const auto params = groth16::read_parameters(small_file(), SubgroupCheck::yes);
    ASSERT_TRUE(params) << params.error().message;
    EXPECT_EQ(groth16::shape_of(*params), (groth16::ParameterShape{6, 2, 2, 2, 2}));
}

TEST(Groth16Parameters, MutatedFilesGiveAValueOrAnError)
{
    const std::uint32_t seed = 0x9a7a3e71;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const std::vector<std::uint8_t> base = small_file();
    std::size_t refused = 0;
    for (int round = 0; round < 300; ++round) {
        std::vector<std::uint8_t> bytes = base;
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            switch (rng() % 3) {
            case 0:
                bytes[rng() % bytes.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
                break;
            case 1:
                bytes[rng() % bytes.size()] = static_cast<std::uint8_t>(rng());
                break;
            default:
                // The new length runs from 0 to the current size, so this edit only shortens the
                // file or leaves it alone.
                bytes.resize(rng() % (bytes.size() + 1));
                break;
            }
            // A further edit would take a remainder by zero.
            if (bytes.empty()) break;
        }
        const auto params = groth16::read_parameters(bytes, SubgroupCheck::yes);
        if (!params) ++refused;
    }
    // Some rounds may change nothing, for example when a byte is overwritten with its own value,
    // so the bound stays below 300.
    EXPECT_GT(refused, 250u);
}

}  // namespace
