// Multi-scalar multiplication equals the sum of single multiplications.

#include <gtest/gtest.h>

#include "protocol/src/msm/msm.hpp"
#include "protocol/tests/support/bls_random.hpp"

namespace {

using namespace bls_test;
using protocol::parallel::ThreadPool;

constexpr std::uint64_t SEED = 0x3503;

// Scalars with the awkward values mixed in: zero, one, r - 1, small ones, and
// repeated bases so that buckets see doublings and cancellations.
template <class Projective, class Make>
void check_sizes(Rng& rng, Make make, std::initializer_list<std::size_t> sizes)
{
    using Affine = typename Projective::Affine;
    ThreadPool single(1);
    ThreadPool four(4);
    ThreadPool sixteen(16);  // enough threads that large inputs split each window's points
    for (std::size_t n : sizes) {
        SCOPED_TRACE(testing::Message() << "n = " << n);
        std::vector<Affine> bases(n);
        std::vector<Fr> scalars(n);
        Projective expected = Projective::identity();
        for (std::size_t i = 0; i < n; ++i) {
            switch (i % 9) {
            case 0: scalars[i] = Fr::zero(); break;
            case 1: scalars[i] = Fr::one(); break;
            case 2: scalars[i] = -Fr::one(); break;
            case 3: scalars[i] = Fr::from_u64(rng.u64() % 64); break;
            default: scalars[i] = rng.fr();
            }
            if (i % 11 == 5) {
                bases[i] = Affine::identity();
            } else if (i % 7 == 6) {
                bases[i] = bases[i - 1];
            } else if (i % 13 == 12) {
                bases[i] = -bases[i - 1];
                scalars[i] = scalars[i - 1];
            } else {
                bases[i] = make().to_affine();
            }
            expected += Projective(bases[i]).mul_var(scalars[i]);
        }
        if (n == 1) scalars[0] = rng.fr(), expected = Projective(bases[0]).mul_var(scalars[0]);
        if constexpr (std::is_same_v<Projective, G1Projective>) {
            EXPECT_EQ(protocol::msm::g1_msm_var(bases, scalars, single), expected);
            EXPECT_EQ(protocol::msm::g1_msm_var(bases, scalars, four), expected);
            EXPECT_EQ(protocol::msm::g1_msm_var(bases, scalars, sixteen), expected);
        } else {
            EXPECT_EQ(protocol::msm::g2_msm_var(bases, scalars, single), expected);
            EXPECT_EQ(protocol::msm::g2_msm_var(bases, scalars, four), expected);
            EXPECT_EQ(protocol::msm::g2_msm_var(bases, scalars, sixteen), expected);
        }
    }
}

TEST(Msm, G1EqualsSumOfProducts)
{
    Rng rng(SEED);
    SCOPED_TRACE(testing::Message() << "seed " << SEED);
    check_sizes<G1Projective>(rng, [&] { return rng.g1(); }, {0, 1, 2, 3, 17, 64, 300, 2500});
}

TEST(Msm, G2EqualsSumOfProducts)
{
    Rng rng(SEED + 1);
    SCOPED_TRACE(testing::Message() << "seed " << SEED + 1);
    check_sizes<G2Projective>(rng, [&] { return rng.g2(); }, {0, 1, 5, 40, 600});
}

TEST(Msm, AllZeroScalarsAndSameBase)
{
    std::vector<G1Affine> bases(100, g1_generator());
    std::vector<Fr> zeros(100, Fr::zero());
    EXPECT_TRUE(protocol::msm::g1_msm_var(bases, zeros).is_identity());
    std::vector<Fr> ones(100, Fr::one());
    EXPECT_EQ(protocol::msm::g1_msm_var(bases, ones), G1Projective(g1_generator()).mul_var(Fr::from_u64(100)));
}

// Enough points that a window is split into parts: equal bucket sums from
// different parts double when the parts are merged, opposite ones cancel.
TEST(Msm, PartsMergeDoublingsAndCancellations)
{
    ThreadPool sixteen(16);
    const std::size_t n = 4096;
    std::vector<G1Affine> same(n, g1_generator());
    std::vector<Fr> scalars(n, Fr::from_u64(3));
    EXPECT_EQ(protocol::msm::g1_msm_var(same, scalars, sixteen),
              G1Projective(g1_generator()).mul_var(Fr::from_u64(3 * n)));
    std::vector<G1Affine> opposite = same;
    for (std::size_t i = n / 2; i < n; ++i) opposite[i] = -g1_generator();
    EXPECT_TRUE(protocol::msm::g1_msm_var(opposite, scalars, sixteen).is_identity());
}

TEST(Msm, WindowGrowsWithSize)
{
    EXPECT_LE(protocol::msm::window_bits(1), protocol::msm::window_bits(1000));
    EXPECT_LT(protocol::msm::window_bits(1000), protocol::msm::window_bits(1 << 17));
    EXPECT_LE(protocol::msm::window_bits(std::size_t{1} << 24), 16u);
}

}  // namespace
