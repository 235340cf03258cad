// G1 and G2 group laws, subgroup checks and the known encodings of the generators.

#include <gtest/gtest.h>

#include <string>

#include "protocol/tests/support/bls_random.hpp"
#include "tests/support/testdata.hpp"

namespace {

using namespace bls_test;

constexpr std::uint64_t SEED = 0x9e01;

std::string hex(const auto& bytes) { return testsupport::to_hex(bytes); }

// The order r as little-endian limbs.
std::array<std::uint64_t, 4> order_limbs()
{
    auto l = (-Fr::one()).to_canonical_limbs();
    l[0] += 1;  // r - 1 is even, so no carry
    return l;
}

TEST(Groups, GeneratorEncodings)
{
    // The compressed generators as published with the curve (zkcrypto bls12_381 tests).
    EXPECT_EQ(hex(g1_to_compressed(g1_generator())),
              "97f1d3a73197d7942695638c4fa9ac0fc3688c4f9774b905a14e3a3f171bac586c55e83ff97a1aeffb3af00adb22c6bb");
    EXPECT_EQ(hex(g2_to_compressed(g2_generator())),
              "93e02b6052719f607dacd3a088274f65596bd0d09920b61ab5da61bbdc7f5049334cf11213945d57e5ac7d055d042b7e"
              "024aa2b2f08f0a91260805272dc51051c6e47ad4fa403b02b4510b647ae3d1770bac0326a805bbefd48056c8c121bdb8");
    EXPECT_EQ(hex(g1_to_uncompressed(g1_generator())),
              "17f1d3a73197d7942695638c4fa9ac0fc3688c4f9774b905a14e3a3f171bac586c55e83ff97a1aeffb3af00adb22c6bb"
              "08b3f481e3aaa0f1a09e30ed741d8ae4fcf5e095d5d00af600db18cb2c04b3edd03cc744a2888ae40caa232946c5e7e1");
    EXPECT_EQ(hex(g1_to_compressed(G1Affine::identity())).substr(0, 4), "c000");
    EXPECT_EQ(hex(g2_to_uncompressed(G2Affine::identity())).substr(0, 4), "4000");
    // The negated generator flips only the sign bit.
    auto neg = g1_to_compressed(-g1_generator());
    EXPECT_EQ(neg[0], 0xb7);
}

TEST(Groups, GeneratorsHaveOrderR)
{
    auto r = order_limbs();
    EXPECT_TRUE(g1_generator().is_on_curve());
    EXPECT_TRUE(g2_generator().is_on_curve());
    EXPECT_TRUE(G1Projective(g1_generator()).mul_limbs_var(r).is_identity());
    EXPECT_TRUE(G2Projective(g2_generator()).mul_limbs_var(r).is_identity());
    EXPECT_TRUE(g1_is_torsion_free_var(g1_generator()));
    EXPECT_TRUE(g2_is_torsion_free_var(g2_generator()));
}

TEST(Groups, SubgroupChecksAgreeWithMultiplicationByR)
{
    Rng rng(SEED);
    SCOPED_TRACE(testing::Message() << "seed " << SEED);
    auto r = order_limbs();
    for (int i = 0; i < 8; ++i) {
        G1Affine p = rng.g1_any_on_curve();
        EXPECT_EQ(g1_is_torsion_free_var(p), G1Projective(p).mul_limbs_var(r).is_identity());
        EXPECT_FALSE(g1_is_torsion_free_var(p));  // a random curve point is outside G1 but with negligible chance
        G2Affine q = rng.g2_any_on_curve();
        EXPECT_EQ(g2_is_torsion_free_var(q), G2Projective(q).mul_limbs_var(r).is_identity());
        EXPECT_FALSE(g2_is_torsion_free_var(q));
        EXPECT_TRUE(g1_is_torsion_free_var(rng.g1().to_affine()));
        EXPECT_TRUE(g2_is_torsion_free_var(rng.g2().to_affine()));
    }
}

template <class Projective, class MakeRandom>
void check_group_laws(Rng& rng, MakeRandom make)
{
    using Affine = typename Projective::Affine;
    for (int i = 0; i < 6; ++i) {
        Fr a = rng.fr(), b = rng.fr();
        Projective p = make();
        Projective q = make();
        Affine pa = p.to_affine();
        EXPECT_EQ(p + q, q + p);
        EXPECT_EQ((p + q) + pa, p + (q + pa));
        EXPECT_EQ(p.doubled(), p + p);
        EXPECT_EQ(p + Projective::identity(), p);
        EXPECT_TRUE((p - p).is_identity());
        EXPECT_FALSE(p == q);
        EXPECT_EQ(q.add_mixed(pa), q + p);
        EXPECT_EQ(p.add_mixed(pa), p.doubled());
        EXPECT_EQ(q.add_mixed(Affine::identity()), q);
        EXPECT_EQ(Projective::identity().add_mixed(pa), p);
        EXPECT_TRUE(Projective::identity().doubled().is_identity());
        EXPECT_EQ(p.mul(a), p.mul_var(a));
        EXPECT_EQ(p.mul(a + b), p.mul(a) + p.mul(b));
        EXPECT_EQ(p.mul(a * b), p.mul(a).mul(b));
        EXPECT_EQ(p.mul(-Fr::one()), -p);
        EXPECT_TRUE(p.mul(Fr::zero()).is_identity());
        EXPECT_TRUE(Projective::identity().mul(a).is_identity());
        EXPECT_TRUE(p.is_on_curve());
        EXPECT_TRUE(pa.is_on_curve());
        EXPECT_EQ(Projective(pa), p);
        std::array<Projective, 4> batch{p, Projective::identity(), q, p.doubled()};
        auto normal = bls12_381::batch_normalize<typename Projective::Traits>(batch);
        for (std::size_t k = 0; k < batch.size(); ++k) EXPECT_EQ(normal[k], batch[k].to_affine());
    }
}

TEST(Groups, G1Laws)
{
    Rng rng(SEED + 1);
    SCOPED_TRACE(testing::Message() << "seed " << SEED + 1);
    check_group_laws<G1Projective>(rng, [&] { return rng.g1(); });
}

TEST(Groups, G2Laws)
{
    Rng rng(SEED + 2);
    SCOPED_TRACE(testing::Message() << "seed " << SEED + 2);
    check_group_laws<G2Projective>(rng, [&] { return rng.g2(); });
}

TEST(Groups, EncodingRoundTrips)
{
    Rng rng(SEED + 3);
    SCOPED_TRACE(testing::Message() << "seed " << SEED + 3);
    for (int i = 0; i < 10; ++i) {
        G1Affine p = i == 0 ? G1Affine::identity() : rng.g1().to_affine();
        G2Affine q = i == 0 ? G2Affine::identity() : rng.g2().to_affine();
        auto pc = g1_to_compressed(p);
        auto pu = g1_to_uncompressed(p);
        auto qc = g2_to_compressed(q);
        auto qu = g2_to_uncompressed(q);
        EXPECT_EQ(g1_from_compressed(pc).value(), p);
        EXPECT_EQ(g1_from_uncompressed(pu).value(), p);
        EXPECT_EQ(g2_from_compressed(qc).value(), q);
        EXPECT_EQ(g2_from_uncompressed(qu).value(), q);
        EXPECT_EQ(g1_from_compressed(g1_to_compressed(-p)).value(), -p);
        EXPECT_EQ(g2_from_compressed(g2_to_compressed(-q)).value(), -q);
    }
}

}  // namespace

namespace {

TEST(Groups, DecodersRefusePointsOutsideTheSubgroup)
{
    Rng rng(SEED + 4);
    SCOPED_TRACE(testing::Message() << "seed " << SEED + 4);
    G1Affine p = rng.g1_any_on_curve();
    G2Affine q = rng.g2_any_on_curve();
    for (auto r : {g1_from_compressed(g1_to_compressed(p)), g1_from_uncompressed(g1_to_uncompressed(p))}) {
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().message, "point is not in the prime-order subgroup");
    }
    for (auto r : {g2_from_compressed(g2_to_compressed(q)), g2_from_uncompressed(g2_to_uncompressed(q))}) {
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().message, "point is not in the prime-order subgroup");
    }
    EXPECT_EQ(g1_from_compressed(g1_to_compressed(p), SubgroupCheck::no).value(), p);
    EXPECT_EQ(g2_from_uncompressed(g2_to_uncompressed(q), SubgroupCheck::no).value(), q);
}

}  // namespace
