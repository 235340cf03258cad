#include "protocol/src/circuit/ecc.hpp"

#include <cassert>

namespace protocol::circuit {

using groth16::ONE;

namespace {

Fr fr_from_limbs(const std::array<std::uint64_t, 4>& limbs)
{
    const auto f = Fr::from_canonical_limbs(limbs);
    assert(f);
    return *f;
}

// num / den, or empty (with a reported failure) when den is zero.
std::optional<Fr> divide(ConstraintSystem& cs, const Fr& num, const Fr& den)
{
    const auto inv = den.invert();
    if (!inv) {
        cs.note_failure("division by zero in a point operation");
        return std::nullopt;
    }
    return num * *inv;
}

LinearCombination sum(Variable a, Variable b)
{
    LinearCombination lc(a);
    lc.add(b);
    return lc;
}

}  // namespace

const Fr& edwards_d()
{
    static const Fr d = fr_from_limbs({0x01065fd6d6343eb1, 0x292d7f6d37579d26, 0xf5fd9207e6bd7fd4, 0x2a9318e74bfa2b48});
    return d;
}

const Fr& montgomery_a()
{
    static const Fr a = Fr::from_u64(40962);
    return a;
}

const Fr& montgomery_scale()
{
    static const Fr s = fr_from_limbs({0x8f4535f7cf82b8d9, 0xce4069703da88abd, 0x31de341e77d764e5, 0x2762de61e862645e});
    return s;
}

// ---------------------------------------------------------------------------

EdwardsPoint EdwardsPoint::witness(ConstraintSystem& cs, const std::optional<PointUV>& p)
{
    const AllocatedNum u = AllocatedNum::alloc(cs, p ? std::optional<Fr>(p->u) : std::nullopt);
    const AllocatedNum v = AllocatedNum::alloc(cs, p ? std::optional<Fr>(p->v) : std::nullopt);
    return interpret(cs, u, v);
}

EdwardsPoint EdwardsPoint::interpret(ConstraintSystem& cs, const AllocatedNum& u, const AllocatedNum& v)
{
    const AllocatedNum u2 = u.square(cs);
    const AllocatedNum v2 = v.square(cs);
    const AllocatedNum u2v2 = u2.mul(cs, v2);
    LinearCombination a;
    a.sub(u2.var).add(v2.var);
    LinearCombination c(ONE);
    c.add(u2v2.var, edwards_d());
    cs.enforce(a, LinearCombination(ONE), c);
    return EdwardsPoint(u, v);
}

EdwardsPoint EdwardsPoint::doubled(ConstraintSystem& cs) const
{
    std::optional<Fr> tv;
    if (m_u.value && m_v.value) tv = (*m_u.value + *m_v.value).square();
    const Variable t = cs.alloc(tv);
    cs.enforce(sum(m_u.var, m_v.var), sum(m_u.var, m_v.var), LinearCombination(t));

    const AllocatedNum a = m_u.mul(cs, m_v);

    std::optional<Fr> cv;
    if (a.value) cv = a.value->square() * edwards_d();
    const Variable c = cs.alloc(cv);
    {
        LinearCombination la;
        la.add(a.var, edwards_d());
        cs.enforce(la, LinearCombination(a.var), LinearCombination(c));
    }

    std::optional<Fr> u3v;
    if (a.value && cv) u3v = divide(cs, a.value->doubled(), Fr::one() + *cv);
    const Variable u3 = cs.alloc(u3v);
    cs.enforce(sum(ONE, c), LinearCombination(u3), sum(a.var, a.var));

    std::optional<Fr> v3v;
    if (a.value && cv && tv) v3v = divide(cs, *tv - a.value->doubled(), Fr::one() - *cv);
    const Variable v3 = cs.alloc(v3v);
    {
        LinearCombination la(ONE);
        la.sub(c);
        LinearCombination lc(t);
        lc.sub(a.var).sub(a.var);
        cs.enforce(la, LinearCombination(v3), lc);
    }
    return EdwardsPoint({u3, u3v}, {v3, v3v});
}

EdwardsPoint EdwardsPoint::add(ConstraintSystem& cs, const EdwardsPoint& other) const
{
    std::optional<Fr> uv;
    if (m_u.value && m_v.value && other.m_u.value && other.m_v.value)
        uv = (*m_u.value + *m_v.value) * (*other.m_u.value + *other.m_v.value);
    const Variable upper_u = cs.alloc(uv);
    cs.enforce(sum(m_u.var, m_v.var), sum(other.m_u.var, other.m_v.var), LinearCombination(upper_u));

    const AllocatedNum a = other.m_v.mul(cs, m_u);
    const AllocatedNum b = other.m_u.mul(cs, m_v);

    std::optional<Fr> cv;
    if (a.value && b.value) cv = *a.value * *b.value * edwards_d();
    const Variable c = cs.alloc(cv);
    {
        LinearCombination la;
        la.add(a.var, edwards_d());
        cs.enforce(la, LinearCombination(b.var), LinearCombination(c));
    }

    std::optional<Fr> u3v;
    if (a.value && b.value && cv) u3v = divide(cs, *a.value + *b.value, Fr::one() + *cv);
    const Variable u3 = cs.alloc(u3v);
    cs.enforce(sum(ONE, c), LinearCombination(u3), sum(a.var, b.var));

    std::optional<Fr> v3v;
    if (uv && a.value && b.value && cv) v3v = divide(cs, *uv - *a.value - *b.value, Fr::one() - *cv);
    const Variable v3 = cs.alloc(v3v);
    {
        LinearCombination la(ONE);
        la.sub(c);
        LinearCombination lc(upper_u);
        lc.sub(a.var).sub(b.var);
        cs.enforce(la, LinearCombination(v3), lc);
    }
    return EdwardsPoint({u3, u3v}, {v3, v3v});
}

EdwardsPoint EdwardsPoint::conditionally_select(ConstraintSystem& cs, const Boolean& condition) const
{
    const std::optional<bool> cond = condition.value();

    std::optional<Fr> up;
    if (cond) up = *cond ? m_u.value : std::optional<Fr>(Fr::zero());
    const AllocatedNum u_prime = AllocatedNum::alloc(cs, up);
    cs.enforce(LinearCombination(m_u.var), condition.lc(Fr::one()), LinearCombination(u_prime.var));

    std::optional<Fr> vp;
    if (cond) vp = *cond ? m_v.value : std::optional<Fr>(Fr::one());
    const AllocatedNum v_prime = AllocatedNum::alloc(cs, vp);
    LinearCombination c(v_prime.var);
    c.sub(condition.negated().lc(Fr::one()));
    cs.enforce(LinearCombination(m_v.var), condition.lc(Fr::one()), c);

    return EdwardsPoint(u_prime, v_prime);
}

EdwardsPoint EdwardsPoint::mul(ConstraintSystem& cs, std::span<const Boolean> bits) const
{
    assert(!bits.empty());
    EdwardsPoint curbase = *this;
    std::optional<EdwardsPoint> result;
    for (std::size_t i = 0; i < bits.size(); ++i) {
        if (i > 0) curbase = curbase.doubled(cs);
        const EdwardsPoint selected = curbase.conditionally_select(cs, bits[i]);
        result = result ? result->add(cs, selected) : selected;
    }
    return *result;
}

void EdwardsPoint::assert_not_small_order(ConstraintSystem& cs) const
{
    const EdwardsPoint p = doubled(cs).doubled(cs).doubled(cs);
    p.m_u.assert_nonzero(cs);
}

std::vector<Boolean> EdwardsPoint::repr(ConstraintSystem& cs) const
{
    const std::vector<Boolean> u_bits = m_u.to_bits_le_strict(cs);
    std::vector<Boolean> out = m_v.to_bits_le_strict(cs);
    out.push_back(u_bits[0]);
    return out;
}

void EdwardsPoint::inputize(ConstraintSystem& cs) const
{
    m_u.inputize(cs);
    m_v.inputize(cs);
}

EdwardsPoint fixed_base_multiplication(ConstraintSystem& cs, FixedBaseWindows windows, std::span<const Boolean> bits)
{
    std::optional<EdwardsPoint> result;
    for (std::size_t i = 0, w = 0; i < bits.size(); i += 3, ++w) {
        assert(w < windows.size());
        const std::array<Boolean, 3> chunk = {bits[i], i + 1 < bits.size() ? bits[i + 1] : Boolean::constant(false),
                                              i + 2 < bits.size() ? bits[i + 2] : Boolean::constant(false)};
        const auto [u, v] = lookup3_xy(cs, chunk, std::span<const CoordPair, 8>(windows[w]));
        const EdwardsPoint p(u, v);
        result = result ? result->add(cs, p) : p;
    }
    assert(result);
    return *result;
}

// ---------------------------------------------------------------------------

MontgomeryPoint MontgomeryPoint::add(ConstraintSystem& cs, const MontgomeryPoint& other) const
{
    const Fr one = Fr::one();

    std::optional<Fr> lv;
    if (m_x.value && m_y.value && other.m_x.value && other.m_y.value)
        lv = divide(cs, *other.m_y.value - *m_y.value, *other.m_x.value - *m_x.value);
    const AllocatedNum lambda = AllocatedNum::alloc(cs, lv);
    {
        LinearCombination a = other.m_x.scaled(one);
        a.sub(m_x.lc);
        LinearCombination c = other.m_y.scaled(one);
        c.sub(m_y.lc);
        cs.enforce(a, LinearCombination(lambda.var), c);
    }

    std::optional<Fr> xv;
    if (lv && m_x.value && other.m_x.value) xv = lv->square() - montgomery_a() - *m_x.value - *other.m_x.value;
    const AllocatedNum xprime = AllocatedNum::alloc(cs, xv);
    {
        LinearCombination c;
        c.add(ONE, montgomery_a());
        c.add(m_x.lc).add(other.m_x.lc).add(xprime.var);
        cs.enforce(LinearCombination(lambda.var), LinearCombination(lambda.var), c);
    }

    std::optional<Fr> yv;
    if (xv && lv && m_x.value && m_y.value) yv = -((*xv - *m_x.value) * *lv + *m_y.value);
    const AllocatedNum yprime = AllocatedNum::alloc(cs, yv);
    {
        LinearCombination a = m_x.scaled(one);
        a.sub(xprime.var);
        LinearCombination c(yprime.var);
        c.add(m_y.lc);
        cs.enforce(a, LinearCombination(lambda.var), c);
    }
    return MontgomeryPoint(Num::from(xprime), Num::from(yprime));
}

EdwardsPoint MontgomeryPoint::into_edwards(ConstraintSystem& cs) const
{
    std::optional<Fr> uv;
    if (m_x.value && m_y.value) uv = divide(cs, *m_x.value * montgomery_scale(), *m_y.value);
    const AllocatedNum u = AllocatedNum::alloc(cs, uv);
    cs.enforce(m_y.scaled(Fr::one()), LinearCombination(u.var), m_x.scaled(montgomery_scale()));

    std::optional<Fr> vv;
    if (m_x.value) vv = divide(cs, *m_x.value - Fr::one(), *m_x.value + Fr::one());
    const AllocatedNum v = AllocatedNum::alloc(cs, vv);
    LinearCombination a = m_x.scaled(Fr::one());
    a.add(ONE);
    LinearCombination c = m_x.scaled(Fr::one());
    c.sub(ONE);
    cs.enforce(a, LinearCombination(v.var), c);
    return EdwardsPoint(u, v);
}

}  // namespace protocol::circuit
