/*
 * Stores linear combinations of circuit variables and feeds the same circuit description to
 * interchangeable consumers: one counts variables and constraints, one hashes the circuit's
 * structure, and one evaluates constraints against concrete values. Each consumer allocates the
 * constant one as its first input, so the same sequence of calls gives the same variable handles
 * in all three. Variables must be allocated before a constraint uses them, because constraints are
 * processed as they arrive and are not kept as linear combinations. Counting and evaluation also
 * record which variables occur in the A and B sides.
 */
#include "protocol/src/groth16/constraint_system.hpp"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "platform/src/secret.hpp"
#include "protocol/src/hash/blake2.hpp"

namespace protocol::groth16 {

// Besides the memcpy calls, this lets buffers be released with a bare operator delete, since such
// a type has a trivial destructor.
static_assert(std::is_trivially_copyable_v<Term>, "terms are copied as bytes");

LinearCombination& LinearCombination::operator=(const LinearCombination& other)
{
    // Without this test, self-assignment would lose its terms when the size is reset.
    if (this != &other) {
        m_size = 0;
        append(other.data(), other.m_size);
    }
    return *this;
}

LinearCombination& LinearCombination::operator=(LinearCombination&& other) noexcept
{
    if (this != &other) {
        ::operator delete(m_heap);
        // take() leaves m_heap alone when the source is inline, so it must already be null here,
        // or data() would follow a freed pointer.
        m_heap = nullptr;
        m_capacity = INLINE_TERMS;
        take(other);
    }
    return *this;
}

// Expects this list to own no heap buffer. A heap buffer changes owner, while inline terms have to
// be copied; the source ends up empty and inline, so only one list ever frees the buffer.
void LinearCombination::take(LinearCombination& other) noexcept
{
    if (other.m_heap) {
        m_heap = other.m_heap;
        m_capacity = other.m_capacity;
    } else {
        std::memcpy(m_inline, other.m_inline, other.m_size * sizeof(Term));
    }
    m_size = other.m_size;
    other.m_heap = nullptr;
    other.m_size = 0;
    other.m_capacity = INLINE_TERMS;
}

void LinearCombination::grow(std::size_t capacity)
{
    // At least doubling keeps repeated pushes cheap: from capacity 4, a request for 5 gives 8 and
    // a request for 20 gives 20.
    capacity = std::max(capacity, 2 * m_capacity);
    auto* fresh = static_cast<Term*>(::operator new(capacity * sizeof(Term)));
    // The copy reads through data(), which may be the old heap buffer, so that buffer is freed
    // only afterwards.
    std::memcpy(static_cast<void*>(fresh), data(), m_size * sizeof(Term));
    ::operator delete(m_heap);
    m_heap = fresh;
    m_capacity = capacity;
}

void LinearCombination::append(const Term* terms, std::size_t n)
{
    // Growth may free the old buffer, so `terms` must not point into this list, and data() is read
    // again below.
    reserve(m_size + n);
    std::memcpy(static_cast<void*>(data() + m_size), terms, n * sizeof(Term));
    m_size += n;
}

LinearCombination& LinearCombination::add(const LinearCombination& other, const Fr& scale)
{
    if (scale == Fr::one()) return add(other);
    reserve(m_size + other.m_size);
    // The product is tagged as a general coefficient, so evaluation multiplies by it even if it
    // happens to be one.
    for (const Term& t : other.terms()) push({t.var, Term::Unit::none, t.coeff * scale});
    return *this;
}

LinearCombination& LinearCombination::add(const LinearCombination& other)
{
    // Adding a list to itself goes through a copy, because append() could free the very terms it
    // is about to read.
    if (&other == this) {
        const LinearCombination copy(other);
        return add(copy);
    }
    append(other.data(), other.m_size);
    return *this;
}

LinearCombination& LinearCombination::sub(const LinearCombination& other)
{
    // Reserving first means no push in the loop has to move the terms. Nothing is merged: x minus
    // x leaves two terms, x and -x.
    reserve(m_size + other.m_size);
    const std::size_t n = other.m_size;  // `other` may be this list
    for (std::size_t i = 0; i < n; ++i) {
        const Term t = other.data()[i];
        // The tag must flip together with the coefficient, since evaluate() goes by the tag while
        // hashing and density tracking read the coefficient.
        const Term::Unit unit = t.unit == Term::Unit::one         ? Term::Unit::minus_one
                                : t.unit == Term::Unit::minus_one ? Term::Unit::one
                                                                  : Term::Unit::none;
        push({t.var, unit, -t.coeff});
    }
    return *this;
}

// ---------------------------------------------------------------------------

void DensityTracker::mark(const LinearCombination& a, const LinearCombination& b)
{
    // Inputs on the A side are not recorded. Terms are tested one at a time, so a variable whose
    // terms cancel, such as x and -x, is still marked.
    for (const Term& t : a.terms()) {
        if (!t.var.is_input() && !t.coeff.is_zero()) m_a_aux[t.var.index()] = true;
    }
    for (const Term& t : b.terms()) {
        if (t.coeff.is_zero()) continue;
        if (t.var.is_input())
            m_b_input[t.var.index()] = true;
        else
            m_b_aux[t.var.index()] = true;
    }
}

namespace {
std::size_t popcount(const std::vector<bool>& v)
{
    return static_cast<std::size_t>(std::count(v.begin(), v.end(), true));
}
}  // namespace

std::size_t DensityTracker::a_aux_count() const { return popcount(m_a_aux); }
std::size_t DensityTracker::b_input_count() const { return popcount(m_b_input); }
std::size_t DensityTracker::b_aux_count() const { return popcount(m_b_aux); }

// ---------------------------------------------------------------------------

ConstraintCounter::ConstraintCounter() { alloc_input(Fr::one()); }

// The value is ignored, so a circuit can be counted without a witness.
Variable ConstraintCounter::alloc(const std::optional<Fr>&)
{
    m_density.add_aux();
    return Variable::aux(m_aux++);
}

Variable ConstraintCounter::alloc_input(const std::optional<Fr>&)
{
    m_density.add_input();
    return Variable::input(m_inputs++);
}

void ConstraintCounter::enforce(const LinearCombination& a, const LinearCombination& b, const LinearCombination&)
{
    m_density.mark(a, b);
    ++m_constraints;
}

// ---------------------------------------------------------------------------

namespace {

void put_u64_be(std::vector<std::uint8_t>& out, std::uint64_t v)
{
    for (int i = 7; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Inputs sort before auxiliary variables, each by index.
std::uint64_t sort_key(Variable v)
{
    // Bit 63 separates the two kinds, which requires indexes below 2^63: input 3 maps to 3 and
    // auxiliary 3 to 2^63 + 3.
    return (v.is_input() ? 0 : (std::uint64_t{1} << 63)) | v.index();
}

}  // namespace

ShapeHasher::ShapeHasher() { alloc_input(Fr::one()); }

Variable ShapeHasher::alloc(const std::optional<Fr>&) { return Variable::aux(m_aux++); }

Variable ShapeHasher::alloc_input(const std::optional<Fr>&) { return Variable::input(m_inputs++); }

void ShapeHasher::enforce(const LinearCombination& a, const LinearCombination& b, const LinearCombination& c)
{
    append_normalised(a);
    append_normalised(b);
    append_normalised(c);
    ++m_constraints;
}

// Brings a combination into one canonical form, so term order, duplicates and zero terms do not
// affect the digest. For 2x + y - 2x, sorting puts both x terms together, their sum of zero is
// dropped, and only y is written.
void ShapeHasher::append_normalised(const LinearCombination& lc)
{
    m_scratch.clear();
    for (const Term& t : lc.terms()) m_scratch.emplace_back(sort_key(t.var), t.coeff);
    std::stable_sort(m_scratch.begin(), m_scratch.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    // Merge equal variables and drop zero sums.
    std::size_t out = 0;
    for (std::size_t i = 0; i < m_scratch.size();) {
        std::uint64_t key = m_scratch[i].first;
        Fr sum = m_scratch[i].second;
        std::size_t j = i + 1;
        for (; j < m_scratch.size() && m_scratch[j].first == key; ++j) sum += m_scratch[j].second;
        // `out` never passes `i`, so compacting in place cannot overwrite an entry that is still
        // unread.
        if (!sum.is_zero()) m_scratch[out++] = {key, sum};
        i = j;
    }
    m_scratch.resize(out);

    // The leading count marks where each combination ends, so terms cannot shift between A, B and
    // C and yield the same bytes.
    put_u64_be(m_body, m_scratch.size());
    for (const auto& [key, coeff] : m_scratch) {
        const bool input = (key >> 63) == 0;
        m_body.push_back(input ? 'I' : 'A');
        put_u64_be(m_body, key & ~(std::uint64_t{1} << 63));
        const auto be = coeff.to_bytes_be();
        m_body.insert(m_body.end(), be.begin(), be.end());
    }
}

// The totals are hashed ahead of the body but are known only once the circuit has run, which is
// why the body is buffered. Constraint order affects the result; witness values do not.
std::array<std::uint8_t, 32> ShapeHasher::digest() const
{
    std::vector<std::uint8_t> header;
    put_u64_be(header, m_inputs);
    put_u64_be(header, m_aux);
    put_u64_be(header, m_constraints);
    hash::Blake2sPersonal h("");
    h.update(header);
    h.update(m_body);
    return h.finish();
}

// ---------------------------------------------------------------------------

ProvingAssignment::ProvingAssignment() { alloc_input(Fr::one()); }

// Delegating first puts the constant one in place; the reservations only spare reallocations and
// do not limit the sizes.
ProvingAssignment::ProvingAssignment(std::size_t num_aux, std::size_t num_constraints) : ProvingAssignment()
{
    m_aux.reserve(num_aux);
    m_a.reserve(num_constraints);
    m_b.reserve(num_constraints);
    m_c.reserve(num_constraints);
}

// The A, B and C evaluations are derived from the witness, so they are wiped along with it.
ProvingAssignment::~ProvingAssignment()
{
    platform::wipe(m_aux);
    platform::wipe(m_inputs);
    platform::wipe(m_a);
    platform::wipe(m_b);
    platform::wipe(m_c);
}

Variable ProvingAssignment::alloc(const std::optional<Fr>& value)
{
    if (!value) note_failure("a witness value is missing");
    // A zero takes the place of a missing value so that later indexes stay aligned; the recorded
    // failure makes check() report an error.
    m_aux.push_back(value.value_or(Fr::zero()));
    m_density.add_aux();
    return Variable::aux(m_aux.size() - 1);
}

Variable ProvingAssignment::alloc_input(const std::optional<Fr>& value)
{
    if (!value) note_failure("a public input value is missing");
    m_inputs.push_back(value.value_or(Fr::zero()));
    m_density.add_input();
    return Variable::input(m_inputs.size() - 1);
}

Fr ProvingAssignment::evaluate(const LinearCombination& lc) const
{
    Fr acc = Fr::zero();
    for (const Term& t : lc.terms()) {
        const Fr& v = t.var.is_input() ? m_inputs[t.var.index()] : m_aux[t.var.index()];
        // Unit tags save a field multiplication for coefficients of one and minus one.
        switch (t.unit) {
        case Term::Unit::one:
            acc += v;
            break;
        case Term::Unit::minus_one:
            acc -= v;
            break;
        case Term::Unit::none:
            acc += v * t.coeff;
            break;
        }
    }
    return acc;
}

void ProvingAssignment::enforce(const LinearCombination& a, const LinearCombination& b, const LinearCombination& c)
{
    m_density.mark(a, b);
    // Each constraint becomes one row across the three vectors, which must stay equal in length.
    m_a.push_back(evaluate(a));
    m_b.push_back(evaluate(b));
    m_c.push_back(evaluate(c));
}

// Returns the zero-based position, in order of enforcement, of the first row where A times B
// differs from C.
std::optional<std::size_t> ProvingAssignment::first_unsatisfied() const
{
    for (std::size_t i = 0; i < m_a.size(); ++i) {
        if (!(m_a[i] * m_b[i] == m_c[i])) return i;
    }
    return std::nullopt;
}

Result<void> ProvingAssignment::check() const
{
    // Reported first, because a zero standing in for a missing value could otherwise show up as a
    // misleading unsatisfied constraint.
    if (failure()) return fail("witness: " + *failure());
    if (const auto i = first_unsatisfied()) return fail("witness does not satisfy constraint " + std::to_string(*i));
    return {};
}

// Appends the row x * 0 = 0 for every input, including the constant one. Such rows hold for any
// value; they give each input its own entry in A, which keeps the input polynomials linearly
// independent. Call it once, after the last input and constraint, since later inputs would get no
// row.
void ProvingAssignment::add_input_constraints()
{
    for (const Fr& x : m_inputs) {
        m_a.push_back(x);
        m_b.push_back(Fr::zero());
        m_c.push_back(Fr::zero());
    }
}

}  // namespace protocol::groth16
