#include "protocol/src/circuit/boolean.hpp"

namespace protocol::circuit {

using groth16::ONE;

namespace {

std::optional<Fr> bit_value(std::optional<bool> b)
{
    if (!b) return std::nullopt;
    return Fr::conditional_select(Fr::zero(), Fr::one(), *b);
}

std::optional<bool> both(std::optional<bool> a, std::optional<bool> b, bool (*op)(bool, bool))
{
    if (!a || !b) return std::nullopt;
    return op(*a, *b);
}

}  // namespace

AllocatedBit AllocatedBit::alloc(ConstraintSystem& cs, std::optional<bool> value)
{
    const Variable v = cs.alloc(bit_value(value));
    LinearCombination a(ONE);
    a.sub(v);
    cs.enforce(a, LinearCombination(v), LinearCombination());
    return {v, value};
}

AllocatedBit AllocatedBit::alloc_conditionally(ConstraintSystem& cs, std::optional<bool> value,
                                               const AllocatedBit& must_be_false)
{
    const Variable v = cs.alloc(bit_value(value));
    LinearCombination a(ONE);
    a.sub(must_be_false.var).sub(v);
    cs.enforce(a, LinearCombination(v), LinearCombination());
    return {v, value};
}

AllocatedBit AllocatedBit::xor_of(ConstraintSystem& cs, const AllocatedBit& a, const AllocatedBit& b)
{
    const auto value = both(a.value, b.value, [](bool x, bool y) { return x != y; });
    const Variable r = cs.alloc(bit_value(value));
    LinearCombination la(a.var);
    la.add(a.var);
    LinearCombination lc(a.var);
    lc.add(b.var).sub(r);
    cs.enforce(la, LinearCombination(b.var), lc);
    return {r, value};
}

AllocatedBit AllocatedBit::and_of(ConstraintSystem& cs, const AllocatedBit& a, const AllocatedBit& b)
{
    const auto value = both(a.value, b.value, [](bool x, bool y) { return x && y; });
    const Variable r = cs.alloc(bit_value(value));
    cs.enforce(LinearCombination(a.var), LinearCombination(b.var), LinearCombination(r));
    return {r, value};
}

AllocatedBit AllocatedBit::and_not(ConstraintSystem& cs, const AllocatedBit& a, const AllocatedBit& b)
{
    const auto value = both(a.value, b.value, [](bool x, bool y) { return x && !y; });
    const Variable r = cs.alloc(bit_value(value));
    LinearCombination lb(ONE);
    lb.sub(b.var);
    cs.enforce(LinearCombination(a.var), lb, LinearCombination(r));
    return {r, value};
}

AllocatedBit AllocatedBit::nor(ConstraintSystem& cs, const AllocatedBit& a, const AllocatedBit& b)
{
    const auto value = both(a.value, b.value, [](bool x, bool y) { return !x && !y; });
    const Variable r = cs.alloc(bit_value(value));
    LinearCombination la(ONE);
    la.sub(a.var);
    LinearCombination lb(ONE);
    lb.sub(b.var);
    cs.enforce(la, lb, LinearCombination(r));
    return {r, value};
}

// ---------------------------------------------------------------------------

std::optional<bool> Boolean::value() const
{
    switch (m_kind) {
    case Kind::constant:
    case Kind::is:
        return m_bit.value;
    case Kind::negated:
        if (!m_bit.value) return std::nullopt;
        return !*m_bit.value;
    }
    return std::nullopt;
}

Boolean Boolean::negated() const
{
    switch (m_kind) {
    case Kind::constant:
        return constant(!*m_bit.value);
    case Kind::is:
        return Boolean(Kind::negated, m_bit);
    case Kind::negated:
        return Boolean(Kind::is, m_bit);
    }
    return *this;
}

void Boolean::append_to(LinearCombination& lc, const Fr& coeff) const
{
    switch (m_kind) {
    case Kind::constant:
        if (*m_bit.value) lc.add(ONE, coeff);
        break;
    case Kind::is:
        lc.add(m_bit.var, coeff);
        break;
    case Kind::negated:
        lc.add(ONE, coeff);
        lc.sub(m_bit.var, coeff);
        break;
    }
}

LinearCombination Boolean::lc(const Fr& coeff) const
{
    LinearCombination out;
    append_to(out, coeff);
    return out;
}

Boolean Boolean::xor_of(ConstraintSystem& cs, const Boolean& a, const Boolean& b)
{
    if (a.m_kind == Kind::constant && !*a.m_bit.value) return b;
    if (b.m_kind == Kind::constant && !*b.m_bit.value) return a;
    if (a.m_kind == Kind::constant) return b.negated();  // a is true
    if (b.m_kind == Kind::constant) return a.negated();  // b is true
    if (a.m_kind != b.m_kind) {
        // x XOR (NOT y) = NOT (x XOR y), with the plain bit first.
        const AllocatedBit& is = a.m_kind == Kind::is ? a.m_bit : b.m_bit;
        const AllocatedBit& neg = a.m_kind == Kind::is ? b.m_bit : a.m_bit;
        return Boolean(Kind::negated, AllocatedBit::xor_of(cs, is, neg));
    }
    // Same kind: (NOT x) XOR (NOT y) = x XOR y.
    return Boolean(Kind::is, AllocatedBit::xor_of(cs, a.m_bit, b.m_bit));
}

Boolean Boolean::and_of(ConstraintSystem& cs, const Boolean& a, const Boolean& b)
{
    if (a.m_kind == Kind::constant && !*a.m_bit.value) return constant(false);
    if (b.m_kind == Kind::constant && !*b.m_bit.value) return constant(false);
    if (a.m_kind == Kind::constant) return b;  // a is true
    if (b.m_kind == Kind::constant) return a;  // b is true
    if (a.m_kind == Kind::is && b.m_kind == Kind::negated) return is(AllocatedBit::and_not(cs, a.m_bit, b.m_bit));
    if (a.m_kind == Kind::negated && b.m_kind == Kind::is) return is(AllocatedBit::and_not(cs, b.m_bit, a.m_bit));
    if (a.m_kind == Kind::negated) return is(AllocatedBit::nor(cs, a.m_bit, b.m_bit));
    return is(AllocatedBit::and_of(cs, a.m_bit, b.m_bit));
}

// ---------------------------------------------------------------------------

std::vector<Boolean> u64_into_booleans_le(ConstraintSystem& cs, std::optional<std::uint64_t> value)
{
    std::vector<Boolean> bits;
    bits.reserve(64);
    for (int i = 0; i < 64; ++i) {
        std::optional<bool> b;
        if (value) b = ((*value >> i) & 1) != 0;
        bits.push_back(Boolean::is(AllocatedBit::alloc(cs, b)));
    }
    return bits;
}

std::vector<AllocatedBit> allocate_bits_le(ConstraintSystem& cs,
                                           const std::optional<std::array<std::uint64_t, 4>>& limbs,
                                           std::size_t num_bits)
{
    std::vector<AllocatedBit> bits;
    bits.reserve(num_bits);
    for (std::size_t i = 0; i < num_bits; ++i) {
        std::optional<bool> b;
        if (limbs) b = (((*limbs)[i / 64] >> (i % 64)) & 1) != 0;
        bits.push_back(AllocatedBit::alloc(cs, b));
    }
    return bits;
}

std::vector<Boolean> to_booleans(const std::vector<AllocatedBit>& bits)
{
    std::vector<Boolean> out;
    out.reserve(bits.size());
    for (const AllocatedBit& b : bits) out.push_back(Boolean::is(b));
    return out;
}

}  // namespace protocol::circuit
