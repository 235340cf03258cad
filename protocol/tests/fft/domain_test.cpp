// FFTs over Fr against naive polynomial evaluation, and their round trips.

#include <gtest/gtest.h>

#include "protocol/src/fft/domain.hpp"
#include "protocol/tests/support/bls_random.hpp"

namespace {

using namespace bls_test;
using protocol::fft::Domain;
using protocol::parallel::ThreadPool;

constexpr std::uint64_t SEED = 0xff7;

// Horner's rule from the top coefficient down: {c0, c1, c2} gives (c2·x + c1)·x + c0. An empty
// vector evaluates to zero.
Fr evaluate(const std::vector<Fr>& coeffs, const Fr& x)
{
    Fr acc = Fr::zero();
    for (std::size_t i = coeffs.size(); i-- > 0;) acc = acc * x + coeffs[i];
    return acc;
}

std::vector<Fr> random_vector(Rng& rng, std::size_t n)
{
    std::vector<Fr> v(n);
    for (auto& x : v) x = rng.fr();
    return v;
}

TEST(Fft, DomainSizesAndRoots)
{
    // Sizes round up to a power of two: 5 becomes 8, 98785 becomes 131072 = 2^17, and 0 gives the
    // one-point domain. One past 2^28 has to be refused.
    EXPECT_EQ(Domain::create(0)->size(), 1u);
    EXPECT_EQ(Domain::create(5)->size(), 8u);
    EXPECT_EQ(Domain::create(98785)->size(), 131072u);
    EXPECT_FALSE(Domain::create((std::size_t{1} << 28) + 1).has_value());
    auto d = *Domain::create(1 << 17);
    std::uint64_t n[1] = {1 << 17};
    std::uint64_t half[1] = {1 << 16};
    // With n a power of two, omega^n = 1 leaves only orders that divide n, and omega^(n/2) = -1
    // then rules out each smaller one.
    EXPECT_EQ(d.omega().pow_var(n), Fr::one());
    EXPECT_EQ(d.omega().pow_var(half), -Fr::one());  // primitive
    EXPECT_EQ(d.omega() * d.omega_inv(), Fr::one());
}

TEST(Fft, MatchesNaiveEvaluation)
{
    Rng rng(SEED);
    SCOPED_TRACE(testing::Message() << "seed " << SEED);
    for (std::size_t n : {1u, 2u, 4u, 8u, 32u, 256u}) {
        SCOPED_TRACE(testing::Message() << "n = " << n);
        auto d = *Domain::create(n);
        auto coeffs = random_vector(rng, n);
        // The transforms overwrite their argument, so each one gets a copy and coeffs stays as the
        // reference for the round trips.
        auto values = coeffs;
        d.fft(values);
        auto coset = coeffs;
        d.coset_fft(coset);
        Fr x = Fr::one();
        Fr g = Domain::coset_generator();
        for (std::size_t i = 0; i < n; ++i) {
            EXPECT_EQ(values[i], evaluate(coeffs, x));
            EXPECT_EQ(coset[i], evaluate(coeffs, g * x));
            // At index i, x is omega^i, which pins the output order: values[i] belongs to omega^i
            // and coset[i] to g·omega^i, not to a bit-reversed index.
            x = x * d.omega();
        }
        d.ifft(values);
        EXPECT_EQ(values, coeffs);
        d.icoset_fft(coset);
        EXPECT_EQ(coset, coeffs);
    }
}

TEST(Fft, LargeTransformsAgreeAcrossThreadCounts)
{
    Rng rng(SEED + 1);
    SCOPED_TRACE(testing::Message() << "seed " << SEED + 1);
    ThreadPool single(1);
    ThreadPool many(6);
    const std::size_t n = 1 << 14;
    auto d = *Domain::create(n);
    auto coeffs = random_vector(rng, n);
    auto a = coeffs, b = coeffs;
    d.coset_fft(a, single);
    d.coset_fft(b, many);
    EXPECT_EQ(a, b);
    // Spot-check evaluations beyond the block size of the in-cache stages.
    Fr g = Domain::coset_generator();
    for (std::size_t i : {std::size_t{0}, std::size_t{1}, n / 2 + 3, n - 1}) {
        std::uint64_t e[1] = {i};
        EXPECT_EQ(a[i], evaluate(coeffs, g * d.omega().pow_var(e)));
    }
    d.icoset_fft(b, many);
    EXPECT_EQ(b, coeffs);
}

TEST(Fft, VanishingPolynomialOnTheCoset)
{
    auto d = *Domain::create(16);
    std::uint64_t e[1] = {16};
    // At a coset point g·omega^i, x^16 - 1 equals g^16 - 1 because omega^16 = 1, so one scalar
    // serves the whole coset.
    EXPECT_EQ(d.vanishing_on_coset(), Domain::coset_generator().pow_var(e) - Fr::one());
    EXPECT_FALSE(d.vanishing_on_coset().is_zero());
    std::vector<Fr> v(16, d.vanishing_on_coset());
    d.divide_by_vanishing_on_coset(v);
    for (const auto& x : v) EXPECT_EQ(x, Fr::one());
}

}  // namespace

namespace {

// The quotient step of a Groth16 prover: from evaluations a, b and c = a b on
// the domain, h = (A B - C) / (x^n - 1) through coset FFTs; then
// A(x) B(x) - C(x) = h(x) (x^n - 1) at a random point, and h has degree < n - 1.
TEST(Fft, QuotientByTheVanishingPolynomial)
{
    Rng rng(SEED + 2);
    SCOPED_TRACE(testing::Message() << "seed " << SEED + 2);
    const std::size_t n = 64;
    auto d = *Domain::create(n);
    auto a = random_vector(rng, n);
    auto b = random_vector(rng, n);
    std::vector<Fr> c(n);
    // Multiplying point by point makes A·B - C zero at all 64 domain points, which is what makes
    // it divisible by x^n - 1.
    for (std::size_t i = 0; i < n; ++i) c[i] = a[i] * b[i];

    for (auto* v : {&a, &b, &c}) {
        d.ifft(*v);  // now coefficients of A, B, C
    }
    // The coset transforms below overwrite a, b and c, so the coefficients are kept for the check
    // at the random point.
    auto ca = a, cb = b, cc = c;
    for (auto* v : {&a, &b, &c}) d.coset_fft(*v);
    std::vector<Fr> h(n);
    for (std::size_t i = 0; i < n; ++i) h[i] = a[i] * b[i] - c[i];
    d.divide_by_vanishing_on_coset(h);
    d.icoset_fft(h);
    // A·B has degree at most 2·63 = 126, so h has degree at most 126 - 64 = 62 and coefficient 63
    // must vanish.
    EXPECT_TRUE(h[n - 1].is_zero());

    Fr x = rng.fr();
    std::uint64_t e[1] = {n};
    EXPECT_EQ(evaluate(ca, x) * evaluate(cb, x) - evaluate(cc, x), evaluate(h, x) * (x.pow_var(e) - Fr::one()));
}

}  // namespace
