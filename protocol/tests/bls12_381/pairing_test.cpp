// The pairing: bilinearity, non-degeneracy, order r, and the product check
// shape used by Groth16 verification.

#include <gtest/gtest.h>

#include "protocol/src/bls12_381/pairing.hpp"
#include "protocol/tests/support/bls_random.hpp"

namespace {

using namespace bls_test;

constexpr std::uint64_t SEED = 0x9a17;

Fq12 pow(const Fq12& f, std::span<const std::uint64_t> e)
{
    Fq12 acc = Fq12::one();
    for (std::size_t i = e.size(); i-- > 0;)
        for (int b = 63; b >= 0; --b) {
            acc = acc.square();
            if ((e[i] >> b) & 1) acc *= f;
        }
    return acc;
}

TEST(Pairing, IsBilinearAndNonDegenerate)
{
    Rng rng(SEED);
    SCOPED_TRACE(testing::Message() << "seed " << SEED);
    G1Affine g1 = g1_generator();
    G2Affine g2 = g2_generator();
    Gt base = pairing(g1, g2);
    EXPECT_FALSE(base.is_one());
    auto r = (-Fr::one()).to_canonical_limbs();
    r[0] += 1;
    EXPECT_TRUE(pow(base, r).is_one());

    for (int i = 0; i < 3; ++i) {
        Fr a = rng.fr(), b = rng.fr();
        G1Affine pa = G1Projective(g1).mul(a).to_affine();
        G2Affine qb = G2Projective(g2).mul(b).to_affine();
        Gt lhs = pairing(pa, qb);
        EXPECT_EQ(lhs, pow(base, (a * b).to_canonical_limbs()));
        EXPECT_EQ(lhs, pairing(G1Projective(g1).mul(a * b).to_affine(), g2));
        EXPECT_EQ(lhs, pairing(g1, G2Projective(g2).mul(a * b).to_affine()));
    }
    EXPECT_TRUE(pairing(G1Affine::identity(), g2).is_one());
    EXPECT_TRUE(pairing(g1, G2Affine::identity()).is_one());
}

TEST(Pairing, ProductCheckInTheShapeOfGroth16)
{
    // e(A, B) = e(alpha, beta) e(L, gamma) e(C, delta), checked as
    // e(A, B) e(-alpha, beta) e(-L, gamma) e(-C, delta) = 1.
    Rng rng(SEED + 1);
    SCOPED_TRACE(testing::Message() << "seed " << SEED + 1);
    Fr alpha = rng.fr(), beta = rng.fr(), gamma = rng.fr(), delta = rng.fr(), l = rng.fr(), c = rng.fr();
    Fr a = rng.fr();
    // Choose b so that a b = alpha beta + l gamma + c delta.
    Fr b = (alpha * beta + l * gamma + c * delta) * *a.invert();
    auto g1 = [](const Fr& k) { return G1Projective(g1_generator()).mul(k).to_affine(); };
    auto g2 = [](const Fr& k) { return G2Projective(g2_generator()).mul(k).to_affine(); };
    G1Affine pa = g1(a), neg_alpha = g1(-alpha), neg_l = g1(-l), neg_c = g1(-c);
    G2Prepared pb(g2(b)), pbeta(g2(beta)), pgamma(g2(gamma)), pdelta(g2(delta));
    std::array<PairingTerm, 4> terms{{{&pa, &pb}, {&neg_alpha, &pbeta}, {&neg_l, &pgamma}, {&neg_c, &pdelta}}};
    EXPECT_TRUE(pairing_product_is_one(terms));
    G1Affine wrong = g1(a + Fr::one());
    terms[0].p = &wrong;
    EXPECT_FALSE(pairing_product_is_one(terms));
}

}  // namespace
