/*
 * Implements field elements held as circuit variables, and sums of weighted bits held as linear
 * combinations. Each operation computes its value if its operands have values, allocates a
 * variable for it, and adds the constraint that defines it. Missing values pass through as empty,
 * so the same calls build the constraints without a witness. Num accumulates bits without adding
 * constraints, leaving that to whoever uses its combination.
 */
#include "protocol/src/circuit/num.hpp"

namespace protocol::circuit {

using groth16::ONE;

namespace {

std::optional<std::array<std::uint64_t, 4>> limbs_of(const std::optional<Fr>& v)
{
    if (!v) return std::nullopt;
    return v->to_canonical_limbs();
}

bool limb_bit(const std::array<std::uint64_t, 4>& limbs, std::size_t i)
{
    return ((limbs[i / 64] >> (i % 64)) & 1) != 0;
}

constexpr std::size_t FR_BITS = 255;

}  // namespace

AllocatedNum AllocatedNum::alloc(ConstraintSystem& cs, const std::optional<Fr>& value)
{
    return {cs.alloc(value), value};
}

void AllocatedNum::inputize(ConstraintSystem& cs) const
{
    // A public input is a separate variable, so a constraint input * 1 = var ties it to this one.
    const Variable input = cs.alloc_input(value);
    cs.enforce(LinearCombination(input), LinearCombination(ONE), LinearCombination(var));
}

std::vector<Boolean> AllocatedNum::to_bits_le(ConstraintSystem& cs) const
{
    // These bits are bound only as a sum modulo r, so a small value v also admits the bits of v +
    // r when that fits in 255 bits. Callers that need a unique encoding use the strict version.
    const std::vector<AllocatedBit> bits = allocate_bits_le(cs, limbs_of(value), FR_BITS);
    LinearCombination lc;
    lc.reserve(FR_BITS + 1);
    Fr coeff = Fr::one();
    for (const AllocatedBit& b : bits) {
        lc.add(b.var, coeff);
        coeff = coeff.doubled();
    }
    lc.sub(var);
    // 0 * 0 = lc forces the combination, the weighted bits minus the variable, to be zero.
    cs.enforce(LinearCombination(), LinearCombination(), lc);
    return to_booleans(bits);
}

std::vector<Boolean> AllocatedNum::to_bits_le_strict(ConstraintSystem& cs) const
{
    // Walk the bits of r - 1 from the top. Inside a run of ones the value's
    // bits are free; at each zero of r - 1 the value's bit must be zero if
    // every earlier one of r - 1 was matched by a one (AND of the runs so far).
    static const std::array<std::uint64_t, 4> modulus_minus_one = (-Fr::one()).to_canonical_limbs();
    const auto a = limbs_of(value);

    std::vector<AllocatedBit> result;  // most significant first
    result.reserve(FR_BITS);
    std::optional<AllocatedBit> last_run;
    std::vector<AllocatedBit> current_run;

    for (std::size_t k = FR_BITS; k-- > 0;) {
        std::optional<bool> a_bit;
        if (a) a_bit = limb_bit(*a, k);
        if (limb_bit(modulus_minus_one, k)) {
            const AllocatedBit bit = AllocatedBit::alloc(cs, a_bit);
            current_run.push_back(bit);
            result.push_back(bit);
        } else {
            if (!current_run.empty()) {
                // Including the previous result makes the AND cover all earlier ones, not just
                // this run. With 1010 in place of r - 1, bit 2 is tied to b3 and bit 0 to b1 AND
                // b3: 1011 and 1100 are refused, 1001 passes.
                if (last_run) current_run.push_back(*last_run);
                AllocatedBit acc = current_run[0];
                for (std::size_t i = 1; i < current_run.size(); ++i) acc = AllocatedBit::and_of(cs, acc, current_run[i]);
                last_run = acc;
                current_run.clear();
            }
            // last_run is set by now because the top bit of r - 1 is one, so a run always comes
            // before the first zero.
            result.push_back(AllocatedBit::alloc_conditionally(cs, a_bit, *last_run));
        }
    }

    LinearCombination lc;
    lc.reserve(FR_BITS + 1);
    Fr coeff = Fr::one();
    // The result is most significant first, so it is walked backwards to start with weight 1.
    for (auto it = result.rbegin(); it != result.rend(); ++it) {
        lc.add(it->var, coeff);
        coeff = coeff.doubled();
    }
    lc.sub(var);
    cs.enforce(LinearCombination(), LinearCombination(), lc);

    std::vector<Boolean> out;
    out.reserve(FR_BITS);
    for (auto it = result.rbegin(); it != result.rend(); ++it) out.push_back(Boolean::is(*it));
    return out;
}

AllocatedNum AllocatedNum::mul(ConstraintSystem& cs, const AllocatedNum& other) const
{
    std::optional<Fr> product;
    if (value && other.value) product = *value * *other.value;
    const Variable r = cs.alloc(product);
    cs.enforce(LinearCombination(var), LinearCombination(other.var), LinearCombination(r));
    return {r, product};
}

AllocatedNum AllocatedNum::square(ConstraintSystem& cs) const
{
    std::optional<Fr> sq;
    if (value) sq = value->square();
    const Variable r = cs.alloc(sq);
    cs.enforce(LinearCombination(var), LinearCombination(var), LinearCombination(r));
    return {r, sq};
}

void AllocatedNum::assert_nonzero(ConstraintSystem& cs) const
{
    // Zero has no inverse, so var * inv = 1 cannot be satisfied for it. The failure is noted here,
    // and the inverse is then allocated without a value.
    std::optional<Fr> inv;
    if (value) {
        inv = value->invert();
        if (!inv) cs.note_failure("a value that must be non-zero is zero");
    }
    const Variable i = cs.alloc(inv);
    cs.enforce(LinearCombination(var), LinearCombination(i), LinearCombination(ONE));
}

std::pair<AllocatedNum, AllocatedNum> AllocatedNum::conditionally_reverse(ConstraintSystem& cs, const AllocatedNum& a,
                                                                          const AllocatedNum& b,
                                                                          const Boolean& condition)
{
    const std::optional<bool> cond = condition.value();
    std::optional<Fr> first;
    std::optional<Fr> second;
    if (cond && a.value && b.value) {
        first = Fr::conditional_select(*a.value, *b.value, *cond);
        second = Fr::conditional_select(*b.value, *a.value, *cond);
    }

    // (a - b) * cond = a - c, so a true condition gives c = b and a false one c = a. The second
    // constraint is the same with a and b swapped, which yields the other element.
    const AllocatedNum c = alloc(cs, first);
    {
        LinearCombination la(a.var);
        la.sub(b.var);
        LinearCombination lc(a.var);
        lc.sub(c.var);
        cs.enforce(la, condition.lc(Fr::one()), lc);
    }
    const AllocatedNum d = alloc(cs, second);
    {
        LinearCombination la(b.var);
        la.sub(a.var);
        LinearCombination lc(b.var);
        lc.sub(d.var);
        cs.enforce(la, condition.lc(Fr::one()), lc);
    }
    return {c, d};
}

// ---------------------------------------------------------------------------

void Num::add_bool_with_coeff(const Boolean& bit, const Fr& coeff)
{
    // Once a bit without a value is added, the total stays unknown, even if later bits are known.
    // The combination grows regardless, since the constraints do not need values.
    const std::optional<bool> b = bit.value();
    if (value && b) {
        *value += Fr::conditional_select(Fr::zero(), coeff, *b);
    } else {
        value.reset();
    }
    bit.append_to(lc, coeff);
}

LinearCombination Num::scaled(const Fr& coeff) const
{
    // Returns a fresh combination, so callers can pass a coefficient of one to get a copy they may
    // extend without changing this Num.
    LinearCombination out;
    out.add(lc, coeff);
    return out;
}

}  // namespace protocol::circuit
