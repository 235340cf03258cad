#pragma once
// Rank-1 constraint systems over the BLS12-381 scalar field.
//
// A circuit allocates variables (public inputs or private auxiliary values)
// and enforces constraints A * B = C over linear combinations of them. The
// same circuit code runs against several back ends:
//   - ConstraintCounter: sizes and the A/B density, no values;
//   - ShapeHasher: the BLAKE2s digest of the exact constraint structure
//     (the digest that pins a circuit to its published parameters);
//   - ProvingAssignment: keeps every value and the A, B, C evaluations of
//     every constraint, as the Groth16 prover needs them.
//
// Input 0 is the constant ONE, allocated by every back end on construction.
// Values are optional: back ends that need no witness are run with none, and
// gadgets then leave their values empty. A back end that needs values records
// a failure when one is missing instead of throwing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "protocol/src/error.hpp"
#include "protocol/src/field/fr.hpp"

namespace protocol::groth16 {

// An input (public) or auxiliary (private) variable, by allocation index.
class Variable {
public:
    static constexpr Variable input(std::size_t index) { return Variable(static_cast<std::uint32_t>(index << 1)); }
    static constexpr Variable aux(std::size_t index) { return Variable(static_cast<std::uint32_t>(index << 1 | 1)); }

    constexpr bool is_input() const { return (m_packed & 1) == 0; }
    constexpr std::size_t index() const { return m_packed >> 1; }
    constexpr bool operator==(const Variable&) const = default;

private:
    constexpr explicit Variable(std::uint32_t packed) : m_packed(packed) {}
    std::uint32_t m_packed;
};

// The constant one: input 0.
inline constexpr Variable ONE = Variable::input(0);

struct Term {
    // Coefficients 1 and -1 are marked so that evaluation can skip the
    // multiplication (coefficients are public; the values are not branched on).
    enum class Unit : std::uint8_t { none, one, minus_one };

    Variable var;
    Unit unit = Unit::none;
    Fr coeff;
};

// A list of (variable, coefficient) terms. Adding never merges terms: the
// prover's density rule and the structure digest both work on the list as
// built, exactly as the reference constraint system does. Short lists (most
// of them) live inside the object.
class LinearCombination {
public:
    LinearCombination() = default;
    explicit LinearCombination(Variable v) { push({v, Term::Unit::one, Fr::one()}); }
    LinearCombination(const LinearCombination& other) { append(other.data(), other.m_size); }
    LinearCombination(LinearCombination&& other) noexcept { take(other); }
    LinearCombination& operator=(const LinearCombination& other);
    LinearCombination& operator=(LinearCombination&& other) noexcept;
    ~LinearCombination() { ::operator delete(m_heap); }

    LinearCombination& add(Variable v, const Fr& coeff)
    {
        push({v, Term::Unit::none, coeff});
        return *this;
    }
    LinearCombination& add(Variable v)
    {
        push({v, Term::Unit::one, Fr::one()});
        return *this;
    }
    LinearCombination& sub(Variable v, const Fr& coeff) { return add(v, -coeff); }
    LinearCombination& sub(Variable v)
    {
        push({v, Term::Unit::minus_one, -Fr::one()});
        return *this;
    }

    // Appends every term of `other`, each coefficient multiplied by `scale`.
    LinearCombination& add(const LinearCombination& other, const Fr& scale);
    LinearCombination& add(const LinearCombination& other);
    LinearCombination& sub(const LinearCombination& other, const Fr& scale) { return add(other, -scale); }
    LinearCombination& sub(const LinearCombination& other);

    std::span<const Term> terms() const { return {data(), m_size}; }
    bool empty() const { return m_size == 0; }
    void reserve(std::size_t n)
    {
        if (n > m_capacity) grow(n);
    }

private:
    static constexpr std::size_t INLINE_TERMS = 3;

    Term* data() { return m_heap ? m_heap : reinterpret_cast<Term*>(m_inline); }
    const Term* data() const { return m_heap ? m_heap : reinterpret_cast<const Term*>(m_inline); }
    void push(const Term& t)
    {
        if (m_size == m_capacity) grow(2 * m_capacity);
        ::new (static_cast<void*>(data() + m_size)) Term(t);
        ++m_size;
    }
    void append(const Term* terms, std::size_t n);
    void grow(std::size_t capacity);
    void take(LinearCombination& other) noexcept;

    Term* m_heap = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = INLINE_TERMS;
    alignas(Term) unsigned char m_inline[INLINE_TERMS * sizeof(Term)];
};

// The interface every circuit is written against.
class ConstraintSystem {
public:
    virtual ~ConstraintSystem() = default;

    // A new auxiliary variable; `value` is empty when synthesising without a witness.
    virtual Variable alloc(const std::optional<Fr>& value) = 0;
    // A new public input.
    virtual Variable alloc_input(const std::optional<Fr>& value) = 0;
    // Enforces a * b = c.
    virtual void enforce(const LinearCombination& a, const LinearCombination& b, const LinearCombination& c) = 0;

    // Gadgets report a value they cannot compute (a division by zero on a bad
    // witness) here; the first report is kept.
    void note_failure(std::string message)
    {
        if (!m_failure) m_failure = std::move(message);
    }
    const std::optional<std::string>& failure() const { return m_failure; }

private:
    std::optional<std::string> m_failure;
};

// Which variables occur with a non-zero coefficient in some A (auxiliary
// only) or B (inputs and auxiliary) combination. These decide which bases of
// the a and b vectors of the parameters the prover uses.
class DensityTracker {
public:
    void add_input() { m_b_input.push_back(false); }
    void add_aux()
    {
        m_a_aux.push_back(false);
        m_b_aux.push_back(false);
    }
    void mark(const LinearCombination& a, const LinearCombination& b);

    const std::vector<bool>& a_aux() const { return m_a_aux; }
    const std::vector<bool>& b_input() const { return m_b_input; }
    const std::vector<bool>& b_aux() const { return m_b_aux; }
    std::size_t a_aux_count() const;
    std::size_t b_input_count() const;
    std::size_t b_aux_count() const;

private:
    std::vector<bool> m_a_aux;
    std::vector<bool> m_b_input;
    std::vector<bool> m_b_aux;
};

// Counts variables and constraints and tracks density; keeps no values.
class ConstraintCounter final : public ConstraintSystem {
public:
    ConstraintCounter();

    Variable alloc(const std::optional<Fr>& value) override;
    Variable alloc_input(const std::optional<Fr>& value) override;
    void enforce(const LinearCombination& a, const LinearCombination& b, const LinearCombination& c) override;

    std::size_t num_inputs() const { return m_inputs; }  // including ONE
    std::size_t num_aux() const { return m_aux; }
    std::size_t num_constraints() const { return m_constraints; }
    const DensityTracker& density() const { return m_density; }

private:
    std::size_t m_inputs = 0;
    std::size_t m_aux = 0;
    std::size_t m_constraints = 0;
    DensityTracker m_density;
};

// Records the normalised structure of every constraint and hashes it with
// BLAKE2s-256: u64 big-endian counts of inputs (including ONE), auxiliary
// variables and constraints; then for each constraint, for each of A, B, C,
// the number of terms (u64 BE) and per term 'I' or 'A', the index (u64 BE)
// and the coefficient (32 bytes, canonical, big-endian). Normalising sums the
// coefficients of each variable, drops zeros, and orders inputs by index
// before auxiliary variables by index.
class ShapeHasher final : public ConstraintSystem {
public:
    ShapeHasher();

    Variable alloc(const std::optional<Fr>& value) override;
    Variable alloc_input(const std::optional<Fr>& value) override;
    void enforce(const LinearCombination& a, const LinearCombination& b, const LinearCombination& c) override;

    std::size_t num_inputs() const { return m_inputs; }
    std::size_t num_aux() const { return m_aux; }
    std::size_t num_constraints() const { return m_constraints; }
    std::array<std::uint8_t, 32> digest() const;

private:
    void append_normalised(const LinearCombination& lc);

    std::size_t m_inputs = 0;
    std::size_t m_aux = 0;
    std::size_t m_constraints = 0;
    std::vector<std::uint8_t> m_body;  // the per-constraint part of the hashed text
    std::vector<std::pair<std::uint64_t, Fr>> m_scratch;
};

// The proving back end: the full assignment and, per constraint, the
// evaluations of A, B and C on it. Missing values count as zero and are
// reported through failure(). The assignment holds secrets and is wiped on
// destruction.
class ProvingAssignment final : public ConstraintSystem {
public:
    ProvingAssignment();
    // Reserves room for a circuit of known size.
    ProvingAssignment(std::size_t num_aux, std::size_t num_constraints);
    ~ProvingAssignment() override;
    ProvingAssignment(const ProvingAssignment&) = delete;
    ProvingAssignment& operator=(const ProvingAssignment&) = delete;
    ProvingAssignment(ProvingAssignment&&) = default;
    ProvingAssignment& operator=(ProvingAssignment&&) = delete;  // would drop the old values unwiped

    Variable alloc(const std::optional<Fr>& value) override;
    Variable alloc_input(const std::optional<Fr>& value) override;
    void enforce(const LinearCombination& a, const LinearCombination& b, const LinearCombination& c) override;

    // Index of the first constraint with a * b != c, if any.
    std::optional<std::size_t> first_unsatisfied() const;
    // Fails when a value was missing or could not be computed, or when a
    // constraint does not hold: a witness that must not be proved.
    [[nodiscard]] Result<void> check() const;

    // Appends, after synthesis, one constraint per input: A = input_i,
    // B = 0, C = 0. Groth16 needs them so that every input is independent
    // in A; they are not part of the circuit's structure digest.
    void add_input_constraints();

    const std::vector<Fr>& inputs() const { return m_inputs; }
    const std::vector<Fr>& aux() const { return m_aux; }
    const std::vector<Fr>& a() const { return m_a; }
    const std::vector<Fr>& b() const { return m_b; }
    const std::vector<Fr>& c() const { return m_c; }
    const DensityTracker& density() const { return m_density; }
    std::size_t num_constraints() const { return m_a.size(); }

private:
    Fr evaluate(const LinearCombination& lc) const;

    std::vector<Fr> m_inputs;
    std::vector<Fr> m_aux;
    std::vector<Fr> m_a;
    std::vector<Fr> m_b;
    std::vector<Fr> m_c;
    DensityTracker m_density;
};

}  // namespace protocol::groth16
