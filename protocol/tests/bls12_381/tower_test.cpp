// Field laws of the Fq2/Fq6/Fq12 towers on seeded random elements.

#include <gtest/gtest.h>

#include "protocol/src/bls12_381/fp12.hpp"
#include "protocol/src/bls12_381/frobenius.hpp"
#include "protocol/tests/support/bls_random.hpp"

namespace {

using namespace bls_test;

constexpr std::uint64_t SEED = 0x70e3;

TEST(Tower, Fq2Laws)
{
    Rng rng(SEED);
    SCOPED_TRACE(testing::Message() << "seed " << SEED);
    for (int i = 0; i < 20; ++i) {
        Fq2 a = rng.fq2(), b = rng.fq2(), c = rng.fq2();
        EXPECT_EQ(a * (b + c), a * b + a * c);
        EXPECT_EQ(a.square(), a * a);
        EXPECT_EQ(*a.invert() * a, Fq2::one());
        EXPECT_EQ(a.frobenius().frobenius(), a);
        EXPECT_EQ((a * b).frobenius(), a.frobenius() * b.frobenius());
        Fq2 s = a.square();
        auto root = s.sqrt_var();
        ASSERT_TRUE(root.has_value());
        EXPECT_TRUE(*root == a || *root == -a);
        EXPECT_EQ(a.mul_by_nonresidue(), a * Fq2({Fq::one(), Fq::one()}));
    }
    // u^2 = -1, and a non-square has no root: xi = 1 + u is a non-residue.
    Fq2 u{Fq::zero(), Fq::one()};
    EXPECT_EQ(u.square(), -Fq2::one());
    EXPECT_FALSE(Fq2({Fq::one(), Fq::one()}).sqrt_var().has_value());
    EXPECT_FALSE(Fq2::zero().invert().has_value());
}

TEST(Tower, Fq6AndFq12Laws)
{
    Rng rng(SEED + 1);
    SCOPED_TRACE(testing::Message() << "seed " << SEED + 1);
    for (int i = 0; i < 10; ++i) {
        Fq6 a = rng.fq6(), b = rng.fq6();
        EXPECT_EQ(a.square(), a * a);
        EXPECT_EQ(*a.invert() * a, Fq6::one());
        EXPECT_EQ((a * b).frobenius(), a.frobenius() * b.frobenius());
        Fq2 b0 = rng.fq2(), b1 = rng.fq2();
        EXPECT_EQ(a.mul_by_01(b0, b1), a * Fq6({b0, b1, Fq2::zero()}));
        EXPECT_EQ(a.mul_by_1(b1), a * Fq6({Fq2::zero(), b1, Fq2::zero()}));
        EXPECT_EQ(a.mul_by_nonresidue(), a * Fq6({Fq2::zero(), Fq2::one(), Fq2::zero()}));

        Fq12 f = rng.fq12(), g = rng.fq12();
        EXPECT_EQ(f.square(), f * f);
        EXPECT_EQ(*f.invert() * f, Fq12::one());
        EXPECT_EQ((f * g).frobenius(), f.frobenius() * g.frobenius());
        EXPECT_EQ(f.frobenius(12), f);
        EXPECT_EQ(f.frobenius(6), f.conjugate());  // w^(p^6) = -w
        Fq2 l0 = rng.fq2(), l1 = rng.fq2(), l4 = rng.fq2();
        Fq12 sparse{{l0, l1, Fq2::zero()}, {Fq2::zero(), l4, Fq2::zero()}};
        EXPECT_EQ(f.mul_by_014(l0, l1, l4), f * sparse);
        // In the cyclotomic subgroup the special squaring agrees with the plain one
        // and conjugation inverts.
        Fq12 c = f.conjugate() * *f.invert();
        c = c.frobenius(2) * c;
        EXPECT_EQ(c.cyclotomic_square(), c.square());
        EXPECT_EQ(c * c.conjugate(), Fq12::one());
    }
}

TEST(Tower, Fq12FrobeniusPowersInOneStep)
{
    // The p-th power map from the Fq6 one: w^p = xi^((p-1)/6) w.
    const Fq2& w_factor = frobenius_constants().fq12_c1;
    auto p_power = [&](const Fq12& f) {
        Fq6 b = f.c1.frobenius();
        return Fq12{f.c0.frobenius(), {b.c0 * w_factor, b.c1 * w_factor, b.c2 * w_factor}};
    };
    Rng rng(SEED + 2);
    SCOPED_TRACE(testing::Message() << "seed " << SEED + 2);
    for (int i = 0; i < 3; ++i) {
        const Fq12 f = rng.fq12();
        Fq12 want = f;
        for (int power = 1; power <= 12; ++power) {
            want = p_power(want);
            EXPECT_EQ(f.frobenius(power), want) << "power " << power;
        }
    }
}

}  // namespace
