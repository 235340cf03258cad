// Double-width products, sums mod p·R and Montgomery reduction against the
// reduced field operations, on edge values (0, 1, p - 1, unreduced sums up
// to 2p - 2) and seeded random elements; the x86-64 texts against the
// portable forms, alone and as a whole quadratic-extension product.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

#include "protocol/src/field/fq.hpp"
#include "protocol/src/field/wide.hpp"

using namespace protocol;

namespace {

using FqWide = Wide<Fq>;

constexpr std::uint64_t SEED = 0x71de'0000'0000'0001ULL;

Fq random_fq(std::mt19937_64& rng)
{
    for (;;) {
        Fq::Limbs x{};
        for (auto& l : x) l = rng();
        x[5] &= (~0ULL) >> (384 - Fq::NUM_BITS);
        if (auto f = Fq::from_canonical_limbs(x)) return *f;
    }
}

// Edge values first, then random ones.
std::vector<Fq> sample_elements()
{
    std::mt19937_64 rng(SEED);
    std::vector<Fq> v{Fq::zero(), Fq::one(), -Fq::one(), Fq::from_u64(2), -Fq::from_u64(2),
                      *Fq::from_canonical_limbs(Fq::P_MINUS_1_HALF),
                      // Montgomery limbs 1 and p - 1 (the smallest and largest stored values).
                      Fq::from_montgomery_limbs({1, 0, 0, 0, 0, 0}),
                      Fq::from_montgomery_limbs(field_detail::sub_small(Fq::MODULUS, 1))};
    for (int i = 0; i < 8; ++i) v.push_back(random_fq(rng));
    return v;
}

// The high half of a wide value is below p: the value is below p·R.
bool below_p_r(const FqWide& w)
{
    Fq::Limbs hi{}, d{};
    for (std::size_t i = 0; i < 6; ++i) hi[i] = w.limbs()[6 + i];
    return field_detail::sub_borrow(d, hi, Fq::MODULUS) == 1;
}

TEST(WideField, ProductThenReductionIsTheFieldProduct)
{
    auto v = sample_elements();
    for (const Fq& a : v) {
        for (const Fq& b : v) {
            FqWide w = FqWide::product(a, b);
            EXPECT_EQ(w.limbs(), FqWide::product_portable(a.montgomery_limbs(), b.montgomery_limbs()).limbs());
            EXPECT_EQ(w.reduce(), a * b);
            EXPECT_EQ(w.reduce_portable(), a * b);
        }
    }
}

TEST(WideField, UnreducedSumsAndDifferencesAsFactors)
{
    // Sums up to 2p - 2 and differences a - b + p up to 2p - 1.
    auto v = sample_elements();
    for (std::size_t i = 0; i < v.size(); ++i) {
        const Fq& a = v[i];
        const Fq& b = v[(i + 2) % v.size()];
        for (const Fq& c : v) {
            const Fq& d = v[(i * 5 + 3) % v.size()];
            EXPECT_EQ(FqWide::product(FqWide::sum(a, b), FqWide::difference(c, d)).reduce(), (a + b) * (c - d));
            EXPECT_EQ(FqWide::product(FqWide::sum(c, c), FqWide::sum(a, b)).reduce(), (c + c) * (a + b));
            EXPECT_EQ(FqWide::product(FqWide::difference(c, a), FqWide::difference(b, d)).reduce(), (c - a) * (b - d));
        }
    }
    const Fq m1 = -Fq::one();
    FqWide largest = FqWide::product(FqWide::sum(m1, m1), FqWide::sum(m1, m1));
    EXPECT_TRUE(below_p_r(largest));
    EXPECT_EQ(largest.reduce(), (m1 + m1).square());
}

TEST(WideField, ReductionOfTheLargestValue)
{
    // 0 - 1 mod p·R is p·R - 1, the largest value a reduction takes.
    const FqWide one = FqWide::product(Fq::Limbs{1}, Fq::Limbs{1});
    const FqWide largest = FqWide::product(Fq::Limbs{}, Fq::Limbs{}) - one;
    FqWide::WideLimbs want{};
    for (std::size_t i = 0; i < 6; ++i) {
        want[i] = ~0ULL;
        want[6 + i] = field_detail::sub_small(Fq::MODULUS, 1)[i];
    }
    EXPECT_EQ(largest.limbs(), want);
    EXPECT_EQ(largest.reduce(), -one.reduce());
    EXPECT_EQ(largest.reduce_portable(), -one.reduce());
    EXPECT_EQ(largest.minus_portable(largest).reduce(), Fq::zero());
}

TEST(WideField, SumsAndDifferencesStayBelowPR)
{
    auto v = sample_elements();
    for (const Fq& a : v) {
        for (const Fq& b : v) {
            // The largest products (from sums near 2p) make the sums wrap past p·R.
            FqWide x = FqWide::product(FqWide::sum(a, b), FqWide::sum(b, b));
            FqWide y = FqWide::product(a, b);
            Fq xr = (a + b) * (b + b), yr = a * b;
            struct Case {
                FqWide got, portable;
                Fq want;
            };
            const Case cases[] = {
                {x + y, x.plus_portable(y), xr + yr},
                {y + x, y.plus_portable(x), xr + yr},
                {x + x, x.plus_portable(x), xr + xr},
                {x - y, x.minus_portable(y), xr - yr},
                {y - x, y.minus_portable(x), yr - xr},
                {x - x, x.minus_portable(x), Fq::zero()},
                {(x + x) + (x + x), (x + x).plus_portable(x + x), (xr + xr) + (xr + xr)},
            };
            for (const auto& c : cases) {
                EXPECT_EQ(c.got.limbs(), c.portable.limbs());
                EXPECT_TRUE(below_p_r(c.got));
                EXPECT_EQ(c.got.reduce(), c.want);
            }
            // In place: the destination is one of the inputs.
            FqWide r = x;
            FqWide::sub(r, r, y);
            EXPECT_EQ(r.limbs(), (x - y).limbs());
            r = y;
            FqWide::sub(r, x, r);
            EXPECT_EQ(r.limbs(), (x - y).limbs());
            r = y;
            FqWide::add(r, x, r);
            EXPECT_EQ(r.limbs(), (x + y).limbs());
            // Without correction: 4p^2 + p^2 < p·R.
            FqWide::add_nowrap(r, x, y);
            EXPECT_EQ(r.reduce(), xr + yr);
            FqWide::sub_nowrap(r, r, y);
            EXPECT_EQ(r.limbs(), x.limbs());
        }
    }
}

// The texts for a whole quadratic-extension product (u^2 = -1), square,
// pair of reductions and reduced product against the same steps in portable
// form, word for word.
TEST(WideField, QuadraticExtensionTextsMatchThePortableForms)
{
#ifdef VORLANE_FIELD_ADX
    if (!field_detail::cpu_has_adx()) GTEST_SKIP() << "no MULX/ADX on this CPU";
    using Pair = std::array<Fq, 2>;  // two coefficients, consecutive in memory
    using WidePair = std::array<std::uint64_t, 24>;
    auto join = [](const FqWide::WideLimbs& lo, const FqWide::WideLimbs& hi) {
        WidePair w{};
        std::copy(lo.begin(), lo.end(), w.begin());
        std::copy(hi.begin(), hi.end(), w.begin() + 12);
        return w;
    };
    auto portable = [](const Fq::Limbs& x, const Fq::Limbs& y) { return FqWide::product_portable(x, y); };
    auto v = sample_elements();
    for (std::size_t i = 0; i < v.size(); ++i) {
        for (std::size_t j = 0; j < v.size(); ++j) {
            const Pair a{v[i], v[(i + j) % v.size()]};
            const Pair b{v[j], v[(3 * i + 1) % v.size()]};
            const auto &a0 = a[0].montgomery_limbs(), &a1 = a[1].montgomery_limbs();
            const auto &b0 = b[0].montgomery_limbs(), &b1 = b[1].montgomery_limbs();
            // Product: a0 b0 - a1 b1 mod p·R and (a0 + a1)(b0 + b1) - a0 b0 - a1 b1.
            FqWide t0 = portable(a0, b0), t1 = portable(a1, b1);
            FqWide t2 = portable(FqWide::sum(a[0], a[1]), FqWide::sum(b[0], b[1]));
            FqWide::WideLimbs cross{};
            EXPECT_EQ(field_detail::sub_borrow(cross, t2.limbs(), t0.limbs()), 0u);
            EXPECT_EQ(field_detail::sub_borrow(cross, cross, t1.limbs()), 0u);
            WidePair want = join(t0.minus_portable(t1).limbs(), cross), got{};
            std::uint64_t scratch[24];
            field_detail::fq2_mul_wide_adx_6(got.data(), a0.data(), b0.data(), scratch, Fq::MODULUS.data());
            EXPECT_EQ(got, want) << "product, sample " << i << ", " << j;
            // The reduced product in one text.
            std::array<std::uint64_t, 12> reduced{};
            std::uint64_t scratch48[48];
            field_detail::fq2_mul_adx_6(reduced.data(), a0.data(), b0.data(), scratch48, Fq::MODULUS.data(), &Fq::INV);
            for (int k = 0; k < 2; ++k) {
                FqWide x = portable(Fq::Limbs{}, Fq::Limbs{});
                std::copy_n(want.begin() + 12 * k, 12, x.words());
                Fq::Limbs c{};
                std::copy_n(reduced.begin() + 6 * k, 6, c.begin());
                EXPECT_EQ(Fq::from_montgomery_limbs(c), x.reduce_portable()) << "reduced product, sample " << i << ", " << j;
            }
            // Square: (a0 + a1)(a0 - a1 + p) and 2 a0 a1.
            want = join(portable(FqWide::sum(a[0], a[1]), FqWide::difference(a[0], a[1])).limbs(),
                        portable(FqWide::sum(a[0], a[0]), a1).limbs());
            field_detail::fq2_square_wide_adx_6(got.data(), a0.data(), scratch, Fq::MODULUS.data());
            EXPECT_EQ(got, want) << "square, sample " << i << ", " << j;
            // Two reductions of the square's coefficients and of p·R - 1.
            const FqWide largest = FqWide::product(Fq::Limbs{}, Fq::Limbs{}) - FqWide::product(Fq::Limbs{1}, Fq::Limbs{1});
            for (const WidePair& w : {got, join(largest.limbs(), t2.limbs())}) {
                std::array<std::uint64_t, 12> out{};
                field_detail::redc_pair_adx_6(out.data(), w.data(), Fq::MODULUS.data(), &Fq::INV);
                for (int k = 0; k < 2; ++k) {
                    FqWide x = portable(Fq::Limbs{}, Fq::Limbs{});
                    std::copy_n(w.begin() + 12 * k, 12, x.words());
                    Fq::Limbs reduced{};
                    std::copy_n(out.begin() + 6 * k, 6, reduced.begin());
                    EXPECT_EQ(Fq::from_montgomery_limbs(reduced), x.reduce_portable()) << "reduction " << k;
                }
            }
        }
    }
#else
    GTEST_SKIP() << "x86-64 texts not built";
#endif
}

}  // namespace
