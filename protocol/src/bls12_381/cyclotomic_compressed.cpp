#include "protocol/src/bls12_381/cyclotomic_compressed.hpp"

#include <cassert>
#include <vector>

#include "protocol/src/bls12_381/fp2_wide.hpp"

namespace protocol::bls12_381 {

namespace {

// 2(x + y) + y and 2(y - x) + y.
[[gnu::always_inline]] inline Fq2 twice_sum_plus(const Fq2& x, const Fq2& y)
{
    return (x + y).doubled() + y;
}
[[gnu::always_inline]] inline Fq2 twice_difference_plus(const Fq2& y, const Fq2& x)
{
    return (y - x).doubled() + y;
}

}  // namespace

CyclotomicCompressed CyclotomicCompressed::square() const
{
    // h2 = 2 g2 + 3 xi (2 g4 g5),   h3 = 3 (g4^2 + xi g5^2) - 2 g3,
    // h4 = 3 (g2^2 + xi g3^2) - 2 g4, h5 = 2 g5 + 3 (2 g2 g3).
    // The cross products directly (one more product each, but no square of
    // a sum and no two wide subtractions), doubled through their factors.
    Fq2Wide s4, s5, p45, s2, s3, p23, r;
    Fq2Wide::square(s4, g4);
    Fq2Wide::square(s5, g5);
    Fq2Wide::mul(p45, g4.doubled(), g5);
    Fq2Wide::square(s2, g2);
    Fq2Wide::square(s3, g3);
    Fq2Wide::mul(p23, g2.doubled(), g3);
    CyclotomicCompressed h;
    Fq2Wide::mul_by_nonresidue(r, p45);
    h.g2 = twice_sum_plus(g2, r.reduce());
    Fq2Wide::mul_by_nonresidue_add(r, s5, s4);
    h.g3 = twice_difference_plus(r.reduce(), g3);
    Fq2Wide::mul_by_nonresidue_add(r, s3, s2);
    h.g4 = twice_difference_plus(r.reduce(), g4);
    h.g5 = twice_sum_plus(g5, p23.reduce());
    return h;
}

void decompress(std::span<const CyclotomicCompressed> in, std::span<Fq12> out)
{
    assert(in.size() == out.size());
    // g1 = (xi g5^2 + 3 g4^2 - 2 g3) / (4 g2), or 2 g4 g5 / g3 when g2 = 0,
    // and g1 = 0 when g3 is zero too (the element is then one). The
    // denominators are inverted together by Montgomery's trick, a zero one
    // standing in as one.
    struct Fraction {
        Fq2 numerator, denominator, prefix;
        bool zero;
    };
    std::vector<Fraction> fractions(in.size());
    Fq2 product = Fq2::one();
    for (std::size_t i = 0; i < in.size(); ++i) {
        const CyclotomicCompressed& g = in[i];
        Fraction& q = fractions[i];
        const bool g2_zero = g.g2.is_zero();
        q.numerator = Fq2::conditional_select(g.g5.square().mul_by_nonresidue() + twice_difference_plus(g.g4.square(), g.g3),
                                              (g.g4 * g.g5).doubled(), g2_zero);
        q.denominator = Fq2::conditional_select(g.g2.doubled().doubled(), g.g3, g2_zero);
        q.zero = q.denominator.is_zero();
        q.denominator = Fq2::conditional_select(q.denominator, Fq2::one(), q.zero);
        q.prefix = product;
        product *= q.denominator;
    }
    Fq2 inverse = product.invert().value_or(Fq2::zero());
    for (std::size_t i = in.size(); i-- > 0;) {
        const CyclotomicCompressed& g = in[i];
        const Fraction& q = fractions[i];
        Fq2 g1 = q.numerator * (inverse * q.prefix);
        inverse *= q.denominator;
        g1 = Fq2::conditional_select(g1, Fq2::zero(), q.zero);
        // g0 = xi (2 g1^2 + g2 g5 - 3 g3 g4) + 1.
        Fq2 g3g4 = g.g3 * g.g4;
        Fq2 g0 = ((g1.square() - g3g4).doubled() + g.g2 * g.g5 - g3g4).mul_by_nonresidue() + Fq2::one();
        out[i] = {{g0, g.g4, g.g3}, {g.g2, g1, g.g5}};
    }
}

}  // namespace protocol::bls12_381
