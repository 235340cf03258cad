#include "protocol/src/bls12_381/fp2.hpp"

#include <cstddef>

#include "protocol/src/bls12_381/fp2_wide.hpp"

namespace protocol::bls12_381 {

#ifdef VORLANE_FIELD_ADX

// The texts read and write the coefficients as consecutive words.
static_assert(sizeof(Fq2) == 2 * sizeof(FqLimbs) && offsetof(Fq2, c1) == sizeof(FqLimbs));
static_assert(sizeof(FqWide) == 12 * 8 && sizeof(Fq2Wide) == 2 * sizeof(FqWide) && offsetof(Fq2Wide, c1) == sizeof(FqWide));

[[gnu::noinline]] void mul_adx(Fq2Wide& r, const Fq2& a, const Fq2& b)
{
    std::uint64_t scratch[24];
    field_detail::fq2_mul_wide_adx_6(r.c0.words(), a.c0.montgomery_limbs().data(), b.c0.montgomery_limbs().data(),
                                     scratch, Fq::MODULUS.data());
}

[[gnu::noinline]] void square_adx(Fq2Wide& r, const Fq2& a)
{
    std::uint64_t scratch[18];
    field_detail::fq2_square_wide_adx_6(r.c0.words(), a.c0.montgomery_limbs().data(), scratch, Fq::MODULUS.data());
}

[[gnu::noinline]] void reduce_adx(Fq2& r, const Fq2Wide& x)
{
    field_detail::redc_pair_adx_6(reinterpret_cast<std::uint64_t*>(&r), x.c0.limbs().data(), Fq::MODULUS.data(), &Fq::INV);
}

[[gnu::noinline]] void mul_reduce_adx(Fq2& r, const Fq2& a, const Fq2& b)
{
    std::uint64_t scratch[48];
    field_detail::fq2_mul_adx_6(reinterpret_cast<std::uint64_t*>(&r), a.c0.montgomery_limbs().data(),
                                b.c0.montgomery_limbs().data(), scratch, Fq::MODULUS.data(), &Fq::INV);
}

#endif

bool fq_lexicographically_largest(const Fq& a)
{
    static const FqLimbs half = limbs_div_small(fq_modulus_minus_one(), 2);
    return limbs_greater(a.to_canonical_limbs(), half);
}

Fq2 Fq2::operator*(const Fq2& o) const
{
#ifdef VORLANE_FIELD_ADX
    if (field_detail::cpu_has_adx()) {
        Fq2 r;
        mul_reduce_adx(r, *this, o);
        return r;
    }
#endif
    Fq2Wide r;
    Fq2Wide::mul(r, *this, o);
    return r.reduce();
}

Fq2 Fq2::square() const
{
    // (a0 + a1 u)^2 = (a0 + a1)(a0 - a1) + 2 a0 a1 u: on its own, two reduced
    // products are faster than two wide ones and two reductions.
    Fq t = c0 * c1;
    return {(c0 + c1) * (c0 - c1), t.doubled()};
}

std::optional<Fq2> Fq2::invert() const
{
    // 1/(a0 + a1 u) = (a0 - a1 u)/(a0^2 + a1^2).
    auto norm_inv = (c0.square() + c1.square()).invert();
    if (!norm_inv) return std::nullopt;
    return Fq2{c0 * *norm_inv, -(c1 * *norm_inv)};
}

Fq2 Fq2::pow_var(std::span<const std::uint64_t> e) const
{
    Fq2 acc = one();
    for (std::size_t i = e.size(); i-- > 0;) {
        for (int b = 63; b >= 0; --b) {
            acc = acc.square();
            if ((e[i] >> b) & 1) acc = acc * *this;
        }
    }
    return acc;
}

std::optional<Fq2> Fq2::sqrt_var() const
{
    if (is_zero()) return zero();
    // p = 3 (mod 4): candidate from a^((p-3)/4), as in Adj and Rodriguez-Henriquez,
    // "Square root computation over even extension fields", algorithm 9.
    static const FqLimbs p_minus_1 = fq_modulus_minus_one();
    static const FqLimbs exp_p_minus_3_over_4 = limbs_div_small(limbs_sub_small(p_minus_1, 2), 4);
    static const FqLimbs exp_p_minus_1_over_2 = limbs_div_small(p_minus_1, 2);
    Fq2 a1 = pow_var(exp_p_minus_3_over_4);
    Fq2 alpha = a1.square() * *this;
    Fq2 x0 = a1 * *this;
    Fq2 candidate;
    if (alpha == -one()) {
        candidate = Fq2{-x0.c1, x0.c0};  // u * x0
    } else {
        Fq2 b = (one() + alpha).pow_var(exp_p_minus_1_over_2);
        candidate = b * x0;
    }
    if (!(candidate.square() == *this)) return std::nullopt;
    return candidate;
}

bool Fq2::lexicographically_largest() const
{
    if (!c1.is_zero()) return fq_lexicographically_largest(c1);
    return fq_lexicographically_largest(c0);
}

}  // namespace protocol::bls12_381
