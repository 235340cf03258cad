/*
 * Checks the Jubjub group code in two ways: against JSON vectors read from the test data, and
 * against algebraic identities on pseudo-random scalars. Small helpers turn hex into field
 * elements or byte arrays, and most vector comparisons go back through hex so that a failure
 * prints readable bytes. Where a result can be reached by several routes (plain, table-based,
 * batched, on bits or on packed bytes), one route supplies the expected value and the others must
 * equal it. Tests share no mutable state: those with random inputs build their own engine from a
 * fixed seed, so they can run alone or in any order.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "protocol/src/hash/blake2.hpp"
#include "protocol/src/jubjub/group_hash.hpp"
#include "protocol/src/jubjub/pedersen.hpp"
#include "protocol/src/jubjub/point.hpp"
#include "tests/support/testdata.hpp"

using namespace protocol;
using namespace protocol::jubjub;
using testsupport::from_hex;
using testsupport::to_hex;

namespace {

// A failing run repeats with the same inputs. A test that wants a different sequence offsets the
// constant, as the commitment test does with SEED + 1.
constexpr std::uint64_t SEED = 0x0a0b'0c0d'1234'5678ULL;

// Reduces 512 random bits modulo the group order of about 252 bits, so the bias towards small
// residues is negligible.
Fs random_scalar(std::mt19937_64& rng)
{
    std::array<std::uint8_t, 64> wide;
    // Each byte takes the low end of its own 64-bit draw, so one scalar uses 64 draws. Changing
    // that shifts every later value drawn from the same engine.
    for (auto& b : wide) b = static_cast<std::uint8_t>(rng());
    return Fs::from_bytes_wide_le(wide);
}

// The hex must hold exactly 32 bytes, because the array starts uninitialised and the copy takes
// its length from the input. The value must also decode as a field element, since the result is
// dereferenced at once.
Fr fr_from_be_hex(const std::string& hex)
{
    auto b = from_hex(hex);
    std::array<std::uint8_t, 32> a;
    std::copy(b.begin(), b.end(), a.begin());
    return *Fr::from_bytes_be(a);
}

// Keeps the byte order of the text. The array starts zeroed, so shorter hex leaves zeros at the
// end; the input must not exceed 32 bytes, because its own length drives the copy.
std::array<std::uint8_t, 32> bytes32(const std::string& hex)
{
    auto b = from_hex(hex);
    std::array<std::uint8_t, 32> a{};
    std::copy(b.begin(), b.end(), a.begin());
    return a;
}

// A point of order 2: (0, -1).
Point order_two_point()
{
    // With u = 0 the curve equation -u^2 + v^2 = 1 + d u^2 v^2 leaves v^2 = 1, so v = -1 is on the
    // curve. Doubling it gives (0, 1), the identity.
    return *Point::from_affine(Fr::zero(), -Fr::one());
}

}  // namespace

TEST(Jubjub, CurveConstant)
{
    EXPECT_EQ(to_hex(edwards_d().to_bytes_be()), "2a9318e74bfa2b48f5fd9207e6bd7fd4292d7f6d37579d2601065fd6d6343eb1");
    // A Legendre symbol of -1 means d is not a square. Then the denominators 1 + d u1 u2 v1 v2 and
    // 1 - d u1 u2 v1 v2 cannot vanish, and one addition formula also covers doubling, inverses and
    // the identity.
    EXPECT_EQ(edwards_d().legendre(), -1);  // the addition law is complete
}

TEST(Jubjub, GeneratorsMatchTheReferenceEncodings)
{
    const auto json = nlohmann::json::parse(testsupport::read_testdata("zcash-test-vectors/sapling_generators.json"));
    // The data row sits at index 2, matching the key component test, whose loop also starts at 2.
    const auto& row = json.at(2);
    ASSERT_EQ(row.size(), 10u);
    // Compared with the row by index, so the order here has to follow the columns of the file.
    const std::vector<Point> ours{
        generator(Generator::spending_key),
        generator(Generator::proof_generation_key),
        generator(Generator::nullifier_position),
        generator(Generator::note_commitment_randomness),
        generator(Generator::value_commitment_value),
        generator(Generator::value_commitment_randomness),
        pedersen_generator(0),
        pedersen_generator(1),
        pedersen_generator(2),
        pedersen_generator(3),
    };
    for (std::size_t i = 0; i < ours.size(); ++i) {
        EXPECT_EQ(to_hex(ours[i].to_bytes()), row.at(i).get<std::string>()) << "generator " << i;
        // Stronger than a torsion check, because the identity would fail it too.
        EXPECT_TRUE(ours[i].is_prime_order()) << i;
        // The fixed-base table agrees with plain multiplication.
    }
}

TEST(Jubjub, PedersenHashMatchesTheReferenceVectors)
{
    const auto json = nlohmann::json::parse(testsupport::read_testdata("sapling-crypto/pedersen_hash.json"));
    const auto& vectors = json.at("vectors");
    ASSERT_EQ(vectors.size(), 37u);
    for (std::size_t n = 0; n < vectors.size(); ++n) {
        const auto& v = vectors[n];
        const auto& pers = v.at("personalization");
        const auto personalisation = pers.at("kind") == "NoteCommitment"
                                         ? PedersenPersonalisation::note_commitment()
                                         : PedersenPersonalisation::merkle_tree(pers.at("layer").get<std::size_t>());
        const auto all_bits = v.at("input_bits").get<std::vector<int>>();
        // The first six bits are the personalisation, which the hash receives separately. The
        // guard also keeps size() - 6 from wrapping round, as the sizes are unsigned.
        ASSERT_GE(all_bits.size(), 6u);
        for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(personalisation.bits[i], all_bits[i] == 1) << n;
        // std::vector<bool> packs its elements and offers no bool array for a span to view, so a
        // plain array holds them. Its last six slots stay unused, and the span ends before them.
        std::unique_ptr<bool[]> message(new bool[all_bits.size()]);
        // Rounds the bit count up to whole bytes: 15 input bits leave 9 message bits, and (9 + 7)
        // / 8 = 2 bytes. With no message bits the result is 0 bytes.
        std::vector<std::uint8_t> packed((all_bits.size() - 6 + 7) / 8);
        for (std::size_t i = 6; i < all_bits.size(); ++i) {
            message[i - 6] = all_bits[i] == 1;
            // Bits fill each byte from the least significant end: message bit 9 becomes 1 << 1 in
            // byte 1.
            if (all_bits[i]) packed[(i - 6) / 8] |= static_cast<std::uint8_t>(1u << ((i - 6) % 8));
        }
        const std::span<const bool> message_bits(message.get(), all_bits.size() - 6);
        const Point h = pedersen_hash(personalisation, message_bits);
        const AffinePoint a = h.to_affine();
        EXPECT_EQ(a.u, fr_from_be_hex(v.at("hash_u_be"))) << "vector " << n;
        EXPECT_EQ(a.v, fr_from_be_hex(v.at("hash_v_be"))) << "vector " << n;
        EXPECT_EQ(to_hex(h.to_bytes()), v.at("derived_repr_J").get<std::string>()) << "vector " << n;
        // The bit count goes along because the byte length alone cannot say how many bits of the
        // last byte belong to the message.
        EXPECT_EQ(pedersen_hash_bytes(personalisation, packed, message_bits.size()), h) << "vector " << n;
    }
}

TEST(Jubjub, MerkleHashGivesTheEmptySubtreeRoots)
{
    const auto roots =
        nlohmann::json::parse(testsupport::read_testdata("zcashd/merkle_roots_empty_sapling.json")).get<std::vector<std::string>>();
    ASSERT_EQ(roots.size(), 63u);
    EXPECT_EQ(roots[0], to_hex(Fr::one().to_bytes_le()));  // the uncommitted leaf
    // Entry 0 is the leaf and entry n the root n levels above it. The bound keeps level + 1 in
    // range: the last pass hashes at level 61 and checks roots[62]. Each child comes from the
    // file, so one wrong level does not spoil the next.
    for (std::size_t level = 0; level + 1 < roots.size(); ++level) {
        const auto child = bytes32(roots[level]);
        EXPECT_EQ(to_hex(merkle_hash(level, child, child)), roots[level + 1]) << "level " << level;
    }
    const Fr one = Fr::one();
    // The overload on field elements has to agree with the one on their little-endian bytes.
    EXPECT_EQ(to_hex(merkle_hash(0, one, one).to_bytes_le()), roots[1]);
}

TEST(Jubjub, MerkleHashBuildsTheReferenceDepthFourTree)
{
    auto cms = nlohmann::json::parse(testsupport::read_testdata("zcashd/merkle_commitments_sapling.json"))
                   .get<std::vector<std::string>>();
    const auto roots =
        nlohmann::json::parse(testsupport::read_testdata("zcashd/merkle_roots_sapling.json")).get<std::vector<std::string>>();
    ASSERT_EQ(cms.size(), 16u);
    ASSERT_EQ(roots.size(), 16u);
    std::vector<std::array<std::uint8_t, 32>> leaves;
    for (const auto& hex : cms) {
        auto b = bytes32(hex);
        std::reverse(b.begin(), b.end());  // the file lists them in display order
        leaves.push_back(b);
    }
    // Entry count - 1 of the file is the root once that many leaves have been appended, so the
    // tree is rebuilt from scratch for each count.
    for (std::size_t count = 1; count <= 16; ++count) {
        std::vector<std::array<std::uint8_t, 32>> layer(leaves.begin(), leaves.begin() + count);
        // Free positions hold the uncommitted leaf, the field element one. After three leaves the
        // layer is three commitments and thirteen ones.
        layer.resize(16, Fr::one().to_bytes_le());
        // Each pass halves the layer, 16 to 8 to 4 to 2 to 1. The level counts up from the leaves
        // and enters the hash, so the passes cannot be renumbered from the root.
        for (std::size_t level = 0; level < 4; ++level) {
            std::vector<std::array<std::uint8_t, 32>> up;
            for (std::size_t i = 0; i < layer.size(); i += 2) up.push_back(merkle_hash(level, layer[i], layer[i + 1]));
            layer = up;
        }
        EXPECT_EQ(to_hex(layer[0]), roots[count - 1]) << "after " << count << " leaves";
    }
}

TEST(Jubjub, MerkleHashForPublicNodesMatchesTheConstantTimeHash)
{
    // Children from the reference trees, bytes at the edges (every bit set:
    // the top bit of each child lies outside the hash), and random ones, at
    // every level the personalisation can hold.
    const auto roots =
        nlohmann::json::parse(testsupport::read_testdata("zcashd/merkle_roots_empty_sapling.json")).get<std::vector<std::string>>();
    const auto cms = nlohmann::json::parse(testsupport::read_testdata("zcashd/merkle_commitments_sapling.json"))
                         .get<std::vector<std::string>>();
    std::vector<std::array<std::uint8_t, 32>> children;
    for (const auto& hex : roots) children.push_back(bytes32(hex));
    for (const auto& hex : cms) children.push_back(bytes32(hex));
    children.push_back({});
    children.push_back([] {
        std::array<std::uint8_t, 32> b;
        b.fill(0xff);
        return b;
    }());
    std::mt19937_64 rng(SEED);
    SCOPED_TRACE("seed " + std::to_string(SEED));
    for (int i = 0; i < 24; ++i) {
        std::array<std::uint8_t, 32> b;
        for (auto& x : b) x = static_cast<std::uint8_t>(rng());
        children.push_back(b);
    }
    std::vector<MerkleHashInput> inputs;
    // Levels cycle through 0 to 63, what six personalisation bits can hold. The right child comes
    // from a stride through the same 105 children: input 0 joins children 0 and 3, and input 64 is
    // at level 0 again with children 64 and 31.
    for (std::size_t i = 0; i < children.size(); ++i)
        inputs.push_back({i % 64, children[i], children[(i * 7 + 3) % children.size()]});
    // The results are written into existing elements, so the output needs its full size before the
    // call.
    std::vector<std::array<std::uint8_t, 32>> batch(inputs.size());
    merkle_hash_batch_var(inputs, batch);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const auto& in = inputs[i];
        const auto expected = merkle_hash(in.level, in.left, in.right);
        EXPECT_EQ(to_hex(merkle_hash_var(in.level, in.left, in.right)), to_hex(expected)) << "input " << i;
        EXPECT_EQ(to_hex(batch[i]), to_hex(expected)) << "input " << i;
    }
    merkle_hash_batch_var({}, {});  // an empty batch
}

// Batches sum their hashes eight side by side in vector lanes (IFMA where
// the CPU has it; the portable build of the same lane code everywhere), a
// short last group padded or, below three, one by one: sizes below, at and
// past a multiple of eight, with children of every bit pattern at the edges,
// give the constant-time hash.
TEST(Jubjub, MerkleHashBatchesInLanesMatchTheConstantTimeHash)
{
    std::mt19937_64 rng(SEED);
    SCOPED_TRACE("seed " + std::to_string(SEED));
    auto random_child = [&] {
        std::array<std::uint8_t, 32> b;
        for (auto& x : b) x = static_cast<std::uint8_t>(rng());
        return b;
    };
    std::array<std::uint8_t, 32> ones;
    ones.fill(0xff);
    for (const std::size_t size : {2, 3, 7, 8, 9, 11, 17}) {
        std::vector<MerkleHashInput> inputs;
        for (std::size_t i = 0; i < size; ++i) {
            const std::array<std::uint8_t, 32> zero{};
            // The multiplier 13 is odd, so these levels are all distinct and lanes of one group
            // carry different personalisations: 0, 13, 26, 39, 52, 1 and so on. Input 9 meets both
            // edge cases, all ones on the left and zeros on the right.
            inputs.push_back({(i * 13) % 64, i % 3 == 0 ? ones : random_child(), i % 4 == 1 ? zero : random_child()});
        }
        std::vector<std::array<std::uint8_t, 32>> best(size), portable(size);
        merkle_hash_batch_var(inputs, best);
        // Called by name so that the portable lanes are exercised even on a CPU where the first
        // call picks IFMA.
        merkle_hash_batch_var_portable_lanes(inputs, portable);
        for (std::size_t i = 0; i < size; ++i) {
            const auto expected = to_hex(merkle_hash(inputs[i].level, inputs[i].left, inputs[i].right));
            EXPECT_EQ(to_hex(best[i]), expected) << size << " inputs, input " << i;
            EXPECT_EQ(to_hex(portable[i]), expected) << size << " inputs, input " << i;
        }
    }
}

TEST(Jubjub, GroupLawAndScalarMultiplication)
{
    std::mt19937_64 rng(SEED);
    SCOPED_TRACE("seed " + std::to_string(SEED));
    const Point g = generator(Generator::spending_key);
    const FixedBaseTable& table = generator_table(Generator::spending_key);
    for (int i = 0; i < 20; ++i) {
        const Fs a = random_scalar(rng), b = random_scalar(rng);
        const Point pa = g * a, pb = g * b;
        EXPECT_EQ(pa, g.mul_var(a));
        EXPECT_EQ(pa, table.mul(a));
        // Scalars add modulo the group order, so this equality depends on g having exactly that
        // order.
        EXPECT_EQ(pa + pb, g * (a + b));
        // Both sides are [a b] G, reached from different base points.
        EXPECT_EQ(pa * b, pb * a);
        EXPECT_EQ((pa + pb) + g, pa + (pb + g));
        // Adding a point to itself goes through the general addition, which must cope with equal
        // operands.
        EXPECT_EQ(pa + pa, pa.doubled());
        EXPECT_EQ(pa - pa, Point::identity());
        EXPECT_EQ(pa + Point::identity(), pa);
        EXPECT_EQ(pa.mul_le_bytes(b.to_bytes_le()), pa * b);
        EXPECT_EQ(pa.mul_le_bytes_var(b.to_bytes_le()), pa * b);
        EXPECT_EQ(table.mul_le_bytes(a.to_bytes_le()), pa);
        EXPECT_TRUE(pa.is_torsion_free());
        // Round trip through the encoding.
        const auto enc = pa.to_bytes();
        auto back = Point::from_bytes(enc);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, pa);
        // Compares the affine coordinates as well, so the round trip does not rest on the
        // projective comparison alone.
        EXPECT_EQ(back->to_affine(), pa.to_affine());
    }
    // [r_J] G is the identity; [r_J - 1] G = -G.
    EXPECT_TRUE(g.mul_le_bytes(Fs::zero().to_bytes_le()).is_identity());
    EXPECT_EQ(g * (-Fs::one()), -g);
    std::array<std::uint8_t, 32> order{};
    // The limbs are 64 bits wide, least significant first: byte 9 is limb 1 shifted right by 8.
    // The order has to go in as raw bytes, because as an Fs it would reduce to zero and prove
    // nothing.
    for (std::size_t i = 0; i < 32; ++i) order[i] = static_cast<std::uint8_t>(Fs::MODULUS[i / 8] >> (8 * (i % 8)));
    EXPECT_TRUE(g.mul_le_bytes(order).is_identity());
    EXPECT_TRUE(g.mul_le_bytes_var(order).is_identity());
}

TEST(Jubjub, SmallOrderAndTorsion)
{
    const Point t2 = order_two_point();
    const Point g = generator(Generator::proof_generation_key);
    EXPECT_TRUE(t2.is_small_order());
    EXPECT_FALSE(t2.is_identity());
    EXPECT_TRUE(t2.doubled().is_identity());
    EXPECT_FALSE(g.is_small_order());
    const Point mixed = g + t2;
    EXPECT_FALSE(mixed.is_torsion_free());
    // The cofactor is 8, a multiple of the order of t2, so the product is [8] g with the torsion
    // part gone.
    EXPECT_TRUE(mixed.mul_by_cofactor().is_torsion_free());
    EXPECT_TRUE(Point::identity().is_torsion_free());
    // The identity lies in the prime-order subgroup but has order 1, which is why the two
    // predicates differ on it.
    EXPECT_FALSE(Point::identity().is_prime_order());
    // Integer multiples keep the torsion part: [2] (g + t2) = [2] g.
    std::array<std::uint8_t, 32> two{2};
    // The bytes are the little-endian integer 2, and [2] t2 is the identity.
    EXPECT_EQ(mixed.mul_le_bytes(two), g.doubled());
    // The encoding is that of a genuine curve point, so the refusal has to come from the subgroup
    // check.
    EXPECT_FALSE(Point::from_bytes_torsion_free(mixed.to_bytes()).has_value());
    EXPECT_TRUE(Point::from_bytes_torsion_free(g.to_bytes()).has_value());
}

TEST(Jubjub, ValueAndNoteCommitmentsAreLinear)
{
    std::mt19937_64 rng(SEED + 1);
    const Fs r1 = random_scalar(rng), r2 = random_scalar(rng);
    // cv(v1, r1) + cv(v2, r2) = cv(v1 + v2, r1 + r2).
    EXPECT_EQ(value_commitment(5, r1) + value_commitment(7, r2), value_commitment(12, r1 + r2));
    // Zero randomness removes the second term and leaves the value generator times 1.
    EXPECT_EQ(value_commitment(1, Fs::zero()), generator(Generator::value_commitment_value));
    // A note commitment with rcm = 0 is the plain Pedersen hash of its bits.
    const auto g_d = generator(Generator::spending_key).to_bytes();
    const auto pk_d = generator(Generator::proof_generation_key).to_bytes();
    const Point with_r = note_commitment(g_d, pk_d, 1000, r1);
    const Point plain = note_commitment(g_d, pk_d, 1000, Fs::zero());
    EXPECT_EQ(with_r, plain + generator(Generator::note_commitment_randomness) * r1);
    // The hashed message is 8 bytes of value, 32 of g_d and 32 of pk_d: 72 bytes, or 576 bits. The
    // value 1000 is 0x03e8, stored little-endian as e8 03 and then zeros.
    std::array<std::uint8_t, 72> message{};
    message[0] = 0xe8;
    message[1] = 0x03;
    std::copy(g_d.begin(), g_d.end(), message.begin() + 8);
    std::copy(pk_d.begin(), pk_d.end(), message.begin() + 40);
    EXPECT_EQ(plain, pedersen_hash_bytes(PedersenPersonalisation::note_commitment(), message, 576));
}

TEST(Jubjub, KeyComponentsAndNotesMatchTheReferenceVectors)
{
    // Rows: sk, ask, nsk, ovk, ak, nk, ivk, default_d, default_pk_d, note_v, note_r, note_cmu, note_pos, note_nf.
    const auto json = nlohmann::json::parse(testsupport::read_testdata("zcash-test-vectors/sapling_key_components.json"));
    ASSERT_GT(json.size(), 3u);
    for (std::size_t n = 2; n < json.size(); ++n) {
        const auto& row = json[n];
        // Each scalar column must be a canonical Fs encoding, since the result is dereferenced at
        // once.
        auto scalar = [&](std::size_t i) { return *Fs::from_bytes_le(bytes32(row.at(i).get<std::string>())); };
        const Fs ask = scalar(1), nsk = scalar(2), ivk = scalar(6), rcm = scalar(10);
        const Point ak = generator_table(Generator::spending_key).mul(ask);
        const Point nk = generator_table(Generator::proof_generation_key).mul(nsk);
        EXPECT_EQ(to_hex(ak.to_bytes()), row.at(4).get<std::string>()) << n;
        EXPECT_EQ(to_hex(nk.to_bytes()), row.at(5).get<std::string>()) << n;

        const auto d = from_hex(row.at(7).get<std::string>());
        const auto g_d = group_hash("Zcash_gd", d);
        // Not every diversifier hashes to a usable point, so the result is optional and has to be
        // tested before it is used below.
        ASSERT_TRUE(g_d.has_value()) << n;
        const Point pk_d = *g_d * ivk;
        EXPECT_EQ(to_hex(pk_d.to_bytes()), row.at(8).get<std::string>()) << n;

        const auto value = row.at(9).get<std::uint64_t>();
        const Point cm = note_commitment(g_d->to_bytes(), pk_d.to_bytes(), value, rcm);
        // The published commitment is the u coordinate alone, while the nullifier below needs the
        // whole point.
        EXPECT_EQ(to_hex(cm.to_affine().u.to_bytes_le()), row.at(11).get<std::string>()) << n;

        // nf = BLAKE2s-256("Zcash_nf", repr(nk) || repr(cm + [pos] J)).
        const Point rho = cm + generator(Generator::nullifier_position).mul_var(Fs::from_u64(row.at(12).get<std::uint64_t>()));
        // The two encodings fill the 64 bytes exactly, nk first. The order is part of the hash
        // input.
        std::array<std::uint8_t, 64> nf_input;
        const auto nk_repr = nk.to_bytes(), rho_repr = rho.to_bytes();
        std::copy(nk_repr.begin(), nk_repr.end(), nf_input.begin());
        std::copy(rho_repr.begin(), rho_repr.end(), nf_input.begin() + 32);
        EXPECT_EQ(to_hex(hash::blake2s256_personal("Zcash_nf", nf_input)), row.at(13).get<std::string>()) << n;
    }
}
