/*
 * Builds the constraints for Jubjub point arithmetic and, when values are known, the witness that
 * satisfies them. A gadget allocates its result with an optional value, then binds that variable
 * by writing each division as a multiplication, so the constraints hold the result even when a
 * caller supplied the value. The scalar multiplications use this: they run the whole computation
 * on native points first, convert the intermediate points to affine in one batch, and pass them as
 * hints to the doubling and addition gadgets. Montgomery addition costs fewer constraints than
 * Edwards addition but has exceptional cases, and into_edwards leads back to the Edwards form.
 */
#include "protocol/src/circuit/ecc.hpp"

#include <cassert>

#include "platform/src/secret.hpp"
#include "protocol/src/circuit/point_values.hpp"

namespace protocol::circuit {

using groth16::ONE;

namespace {

Fr fr_from_limbs(const std::array<std::uint64_t, 4>& limbs)
{
    // The limbs must encode a value below the field modulus; the one use here is a constant.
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

// n1 / d1 and n2 / d2 with one inversion.
std::optional<std::pair<Fr, Fr>> divide2(ConstraintSystem& cs, const Fr& n1, const Fr& d1, const Fr& n2, const Fr& d2)
{
    const auto inv = (d1 * d2).invert();
    if (!inv) {
        cs.note_failure("division by zero in a point operation");
        return std::nullopt;
    }
    // With inv = 1 / (d1 d2), multiplying by the other denominator cancels it. For 6 / 2 and 12 /
    // 3, inv is 1/6, giving 6 * 3 / 6 = 3 and 12 * 2 / 6 = 4. A zero in either denominator makes
    // the product zero, so both quotients are lost together.
    return std::pair<Fr, Fr>{n1 * d2 * *inv, n2 * d1 * *inv};
}

LinearCombination sum(Variable a, Variable b)
{
    LinearCombination lc(a);
    lc.add(b);
    return lc;
}

}  // namespace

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
    // Without a point both variables are still allocated, only without values, so the layout of
    // the constraint system stays the same.
    const AllocatedNum u = AllocatedNum::alloc(cs, p ? std::optional<Fr>(p->u) : std::nullopt);
    const AllocatedNum v = AllocatedNum::alloc(cs, p ? std::optional<Fr>(p->v) : std::nullopt);
    return interpret(cs, u, v);
}

EdwardsPoint EdwardsPoint::interpret(ConstraintSystem& cs, const AllocatedNum& u, const AllocatedNum& v)
{
    // Three constraints form the products and a fourth checks (v2 - u2) * 1 = 1 + d u2v2. The
    // squares serve only this check; the returned point reuses the caller's u and v.
    const AllocatedNum u2 = u.square(cs);
    const AllocatedNum v2 = v.square(cs);
    const AllocatedNum u2v2 = u2.mul(cs, v2);
    LinearCombination a;
    a.sub(u2.var).add(v2.var);
    LinearCombination c(ONE);
    c.add(u2v2.var, jubjub::edwards_d());
    cs.enforce(a, LinearCombination(ONE), c);
    return EdwardsPoint(u, v);
}

EdwardsPoint EdwardsPoint::doubled(ConstraintSystem& cs, const std::optional<PointUV>& result) const
{
    // T = (u + v)^2 expands to u^2 + 2uv + v^2, so with A = uv the numerator of v3, u^2 + v^2, is
    // T - 2A and needs no separate squarings. Doubling takes five constraints: T, A, C, u3 and v3.
    std::optional<Fr> tv;
    if (m_u.value && m_v.value) tv = (*m_u.value + *m_v.value).square();
    const Variable t = cs.alloc(tv);
    cs.enforce(sum(m_u.var, m_v.var), sum(m_u.var, m_v.var), LinearCombination(t));

    const AllocatedNum a = m_u.mul(cs, m_v);

    std::optional<Fr> cv;
    // C = d A^2 = d u^2 v^2. The constant d is folded into the left side of the constraint, so it
    // costs nothing extra.
    if (a.value) cv = a.value->square() * jubjub::edwards_d();
    const Variable c = cs.alloc(cv);
    {
        LinearCombination la;
        la.add(a.var, jubjub::edwards_d());
        cs.enforce(la, LinearCombination(a.var), LinearCombination(c));
    }

    // u3 = 2A / (1 + C), v3 = (T - 2A) / (1 - C)
    std::optional<Fr> u3v;
    std::optional<Fr> v3v;
    if (a.value && cv && tv) {
        // A supplied result is not compared with anything here. The two constraints below tie it
        // to T, A and C, so a wrong hint gives an unsatisfied system, not a different point.
        if (result) {
            u3v = result->u;
            v3v = result->v;
        } else if (const auto q = divide2(cs, a.value->doubled(), Fr::one() + *cv, *tv - a.value->doubled(),
                                          Fr::one() - *cv)) {
            u3v = q->first;
            v3v = q->second;
        }
    }
    const Variable u3 = cs.alloc(u3v);
    // (1 + C) * u3 = 2A stands in for the division. It fixes u3 only while 1 + C is nonzero, which
    // holds for points on the curve because d is not a square; the same goes for 1 - C below.
    cs.enforce(sum(ONE, c), LinearCombination(u3), sum(a.var, a.var));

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

EdwardsPoint EdwardsPoint::add(ConstraintSystem& cs, const EdwardsPoint& other,
                               const std::optional<PointUV>& result) const
{
    // The product (u1 + v1)(u2 + v2) holds all four cross terms. Taking away A = u1 v2 and B = v1
    // u2 leaves u1 u2 + v1 v2, the numerator of v3, so addition takes six constraints. The formula
    // also covers equal points and the identity: adding (0, 1) gives A = u1, B = 0, C = 0 and
    // returns (u1, v1). The scalar multiplications depend on that for zero bits and zero windows.
    std::optional<Fr> uv;
    if (m_u.value && m_v.value && other.m_u.value && other.m_v.value)
        uv = (*m_u.value + *m_v.value) * (*other.m_u.value + *other.m_v.value);
    const Variable upper_u = cs.alloc(uv);
    cs.enforce(sum(m_u.var, m_v.var), sum(other.m_u.var, other.m_v.var), LinearCombination(upper_u));

    const AllocatedNum a = other.m_v.mul(cs, m_u);
    const AllocatedNum b = other.m_u.mul(cs, m_v);

    std::optional<Fr> cv;
    if (a.value && b.value) cv = *a.value * *b.value * jubjub::edwards_d();
    const Variable c = cs.alloc(cv);
    {
        LinearCombination la;
        la.add(a.var, jubjub::edwards_d());
        cs.enforce(la, LinearCombination(b.var), LinearCombination(c));
    }

    // u3 = (A + B) / (1 + C), v3 = (U - A - B) / (1 - C)
    std::optional<Fr> u3v;
    std::optional<Fr> v3v;
    if (uv && a.value && b.value && cv) {
        if (result) {
            u3v = result->u;
            v3v = result->v;
        } else if (const auto q = divide2(cs, *a.value + *b.value, Fr::one() + *cv, *uv - *a.value - *b.value,
                                          Fr::one() - *cv)) {
            u3v = q->first;
            v3v = q->second;
        }
    }
    const Variable u3 = cs.alloc(u3v);
    cs.enforce(sum(ONE, c), LinearCombination(u3), sum(a.var, b.var));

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
    if (cond && m_u.value) up = Fr::conditional_select(Fr::zero(), *m_u.value, *cond);
    const AllocatedNum u_prime = AllocatedNum::alloc(cs, up);
    // u * cond = u', so a false condition forces u' to 0.
    cs.enforce(LinearCombination(m_u.var), condition.lc(Fr::one()), LinearCombination(u_prime.var));

    std::optional<Fr> vp;
    if (cond && m_v.value) vp = Fr::conditional_select(Fr::one(), *m_v.value, *cond);
    const AllocatedNum v_prime = AllocatedNum::alloc(cs, vp);
    // v * cond = v' - (1 - cond). A true condition gives v' = v; a false one gives 0 = v' - 1, so
    // v' = 1 and the result is the identity.
    LinearCombination c(v_prime.var);
    c.sub(condition.negated().lc(Fr::one()));
    cs.enforce(LinearCombination(m_v.var), condition.lc(Fr::one()), c);

    return EdwardsPoint(u_prime, v_prime);
}

EdwardsPoint EdwardsPoint::mul(ConstraintSystem& cs, std::span<const Boolean> bits) const
{
    // Without bits there would be no point to return, as the result is first set from bit 0.
    assert(!bits.empty());
    const std::size_t n = bits.size();

    // With a witness, compute every doubling and partial sum first and make
    // them affine together: hints[i - 1] = 2^i P, hints[n - 1 + i - 1] = sum
    // after bit i.
    std::vector<PointUV> hints;
    bool known = m_u.value && m_v.value;
    for (const Boolean& b : bits) known = known && b.value();
    // If from_affine returns nothing, the gadget loop still runs without hints and each step does
    // its own division.
    const auto start = known ? jubjub::Point::from_affine(*m_u.value, *m_v.value) : std::nullopt;
    known = known && start;
    if (known) {
        // For n = 4 the chain holds 2P, 4P, 8P at 0 to 2 and the sums after bits 1, 2, 3 at 3 to
        // 5. P itself and the sum after bit 0 are left out because no gadget computes them by
        // division.
        std::vector<jubjub::Point> chain;
        chain.reserve(2 * (n - 1));
        jubjub::Point base = *start;
        std::vector<jubjub::Point> bases{base};
        for (std::size_t i = 1; i < n; ++i) {
            base = base.doubled();
            bases.push_back(base);
            chain.push_back(base);
        }
        const jubjub::Point identity;
        jubjub::Point acc = jubjub::Point::conditional_select(identity, bases[0], *bits[0].value());
        for (std::size_t i = 1; i < n; ++i) {
            // A zero bit adds the identity instead of being skipped, so this loop matches the
            // additions of the gadget loop and has no branch on a scalar bit.
            acc += jubjub::Point::conditional_select(identity, bases[i], *bits[i].value());
            chain.push_back(acc);
        }
        hints = jubjub::batch_to_affine(chain);
        // Differences between successive sums would reveal the scalar's bits, so the projective
        // copies are cleared once the hints exist, and the hints after the last gadget has used
        // them.
        platform::wipe(bases);
        platform::wipe(chain);
    }
    auto hint = [&](std::size_t k) { return known ? std::optional<PointUV>(hints[k]) : std::nullopt; };

    EdwardsPoint curbase = *this;
    std::optional<EdwardsPoint> result;
    // Double and add from the lowest bit. For bits 1, 0, 1 the result starts as P, stays P when 2P
    // is deselected, and becomes 5P when 4P is added. With n bits this takes 2n constraints for
    // selection, 5(n - 1) for doubling and 6(n - 1) for addition.
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) curbase = curbase.doubled(cs, hint(i - 1));
        const EdwardsPoint selected = curbase.conditionally_select(cs, bits[i]);
        result = result ? result->add(cs, selected, hint(n - 1 + i - 1)) : selected;
    }
    platform::wipe(hints);
    return *result;
}

void EdwardsPoint::assert_not_small_order(ConstraintSystem& cs) const
{
    // The curve's cofactor is 8, so a point of small order becomes the identity (0, 1) after three
    // doublings and its u is zero. The only other point with u = 0 is (0, -1), of order 2, and no
    // multiple by 8 can land on it. Cost: 16 constraints.
    const EdwardsPoint p = doubled(cs).doubled(cs).doubled(cs);
    p.m_u.assert_nonzero(cs);
}

std::vector<Boolean> EdwardsPoint::repr(ConstraintSystem& cs) const
{
    // Only the lowest bit of u is used, yet the decomposition must be strict: the modulus is odd,
    // so u and u + r differ in that bit. Decomposing u before v fixes the order of variables and
    // constraints.
    const std::vector<Boolean> u_bits = m_u.to_bits_le_strict(cs);
    std::vector<Boolean> out = m_v.to_bits_le_strict(cs);
    out.push_back(u_bits[0]);
    return out;
}

void EdwardsPoint::inputize(ConstraintSystem& cs) const
{
    // The verifier must supply the public inputs in this order, u then v.
    m_u.inputize(cs);
    m_v.inputize(cs);
}

EdwardsPoint fixed_base_multiplication(ConstraintSystem& cs, FixedBaseWindows windows, std::span<const Boolean> bits)
{
    std::vector<std::array<Boolean, 3>> chunks;
    // A short last window is padded with constant false bits: four bits become {b0, b1, b2} and
    // {b3, 0, 0}.
    for (std::size_t i = 0; i < bits.size(); i += 3)
        chunks.push_back({bits[i], i + 1 < bits.size() ? bits[i + 1] : Boolean::constant(false),
                          i + 2 < bits.size() ? bits[i + 2] : Boolean::constant(false)});
    assert(!chunks.empty() && chunks.size() <= windows.size());

    // With a witness, the partial sums are computed first, with one inversion.
    std::vector<PointUV> hints;
    bool known = true;
    for (const Boolean& b : bits) known = known && b.value();
    if (known) {
        std::vector<jubjub::Point> sums;
        jubjub::Point acc;
        for (std::size_t w = 0; w < chunks.size(); ++w) {
            const CoordPair p = select_entry(windows[w].points, *chunks[w][0].value(), *chunks[w][1].value(),
                                             *chunks[w][2].value());
            acc += *jubjub::Point::from_affine(p.x, p.y);  // table entries lie on the curve
            // The first window's point is taken as is, without an addition, so sums start at
            // window 1 and hints[w - 1] belongs to window w.
            if (w > 0) sums.push_back(acc);
        }
        hints = jubjub::batch_to_affine(sums);
        platform::wipe(sums);
    }

    std::optional<EdwardsPoint> result;
    // No doublings are needed because table w already carries the factor 8^w. Scalar 10 has bits
    // 0, 1, 0, 1, so window 0 yields [2]G, window 1 yields [8]G, and one addition gives [10]G.
    for (std::size_t w = 0; w < chunks.size(); ++w) {
        const auto [u, v] = lookup3_xy(cs, chunks[w], windows[w]);
        const EdwardsPoint p(u, v);
        result = result ? result->add(cs, p, known ? std::optional<PointUV>(hints[w - 1]) : std::nullopt) : p;
    }
    platform::wipe(hints);
    return *result;
}

// ---------------------------------------------------------------------------

MontgomeryPoint MontgomeryPoint::add(ConstraintSystem& cs, const MontgomeryPoint& other,
                                     const std::optional<AddValues>& values) const
{
    const Fr one = Fr::one();
    const bool known = m_x.value && m_y.value && other.m_x.value && other.m_y.value;

    // The slope constraint is (x2 - x1) * lambda = y2 - y1. The x coordinates must differ: for
    // equal points it would read 0 * lambda = 0 and leave the slope free. When divide fails, lv
    // stays empty and so do the values derived from it.
    std::optional<Fr> lv;
    if (known && values)
        lv = values->lambda;
    else if (known)
        lv = divide(cs, *other.m_y.value - *m_y.value, *other.m_x.value - *m_x.value);
    const AllocatedNum lambda = AllocatedNum::alloc(cs, lv);
    {
        LinearCombination a = other.m_x.scaled(one);
        a.sub(m_x.lc);
        LinearCombination c = other.m_y.scaled(one);
        c.sub(m_y.lc);
        cs.enforce(a, LinearCombination(lambda.var), c);
    }

    // The sum's x follows from lambda^2 = A + x1 + x2 + x', checked in one constraint.
    std::optional<Fr> xv;
    if (known && values)
        xv = values->x;
    else if (lv && m_x.value && other.m_x.value)
        xv = lv->square() - montgomery_a() - *m_x.value - *other.m_x.value;
    const AllocatedNum xprime = AllocatedNum::alloc(cs, xv);
    {
        LinearCombination c;
        c.add(ONE, montgomery_a());
        c.add(m_x.lc).add(other.m_x.lc).add(xprime.var);
        cs.enforce(LinearCombination(lambda.var), LinearCombination(lambda.var), c);
    }

    // y' = -(lambda (x' - x1) + y1), checked as (x1 - x') * lambda = y' + y1. The whole addition
    // takes three constraints, half of the Edwards one.
    std::optional<Fr> yv;
    if (known && values)
        yv = values->y;
    else if (xv && lv && m_x.value && m_y.value)
        yv = -((*xv - *m_x.value) * *lv + *m_y.value);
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

EdwardsPoint MontgomeryPoint::into_edwards(ConstraintSystem& cs, const std::optional<PointUV>& result) const
{
    // u = scale x / y, v = (x - 1) / (x + 1)
    std::optional<Fr> uv;
    std::optional<Fr> vv;
    // Both y and x + 1 must be nonzero; a zero in either makes divide2 report a failure and leaves
    // u and v without values.
    if (m_x.value && m_y.value) {
        if (result) {
            uv = result->u;
            vv = result->v;
        } else if (const auto q = divide2(cs, *m_x.value * montgomery_scale(), *m_y.value, *m_x.value - Fr::one(),
                                          *m_x.value + Fr::one())) {
            uv = q->first;
            vv = q->second;
        }
    }
    const AllocatedNum u = AllocatedNum::alloc(cs, uv);
    // y * u = scale * x, and below (x + 1) * v = x - 1.
    cs.enforce(m_y.scaled(Fr::one()), LinearCombination(u.var), m_x.scaled(montgomery_scale()));

    const AllocatedNum v = AllocatedNum::alloc(cs, vv);
    LinearCombination a = m_x.scaled(Fr::one());
    a.add(ONE);
    LinearCombination c = m_x.scaled(Fr::one());
    c.sub(ONE);
    cs.enforce(a, LinearCombination(v.var), c);
    return EdwardsPoint(u, v);
}

}  // namespace protocol::circuit
