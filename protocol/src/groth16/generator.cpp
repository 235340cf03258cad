/*
 * Builds Groth16 parameters from a seed by running the circuit twice: a first pass counts
 * constraints to size the domain, a second collects each variable's polynomials evaluated at tau.
 * The Lagrange values must be computed between the passes, because the second consumes one per
 * constraint in the order the circuit emits them. The evaluations are then combined with the
 * trapdoor scalars and turned into curve points in bulk from precomputed tables. The last part
 * serialises the result in the order the parameter reader expects.
 */
#include "protocol/src/groth16/generator.hpp"

#include <string>

#include "protocol/src/bls12_381/g1.hpp"
#include "protocol/src/bls12_381/g2.hpp"
#include "protocol/src/fft/domain.hpp"
#include "protocol/src/hash/blake2.hpp"

namespace protocol::groth16 {

namespace {

using bls12_381::AffinePoint;
using bls12_381::ProjectivePoint;

// The trapdoor element named `label`, hashed from the seed.
Fr derive(std::span<const std::uint8_t> seed, std::uint8_t label)
{
    // The label byte is hashed after the seed, so one seed yields a separate scalar per label and
    // the same pair gives the same scalar on each run. Hashing to 64 bytes, about twice the field
    // size, keeps the bias of the reduction into Fr negligible.
    hash::Blake2bPersonal h("VorlaneTestSetup", 64);
    h.update(seed);
    const std::array<std::uint8_t, 1> tag{label};
    h.update(tag);
    std::array<std::uint8_t, 64> wide{};
    h.finish(wide);
    return Fr::from_bytes_wide_le(wide);
}

// Multiples of one fixed base by many scalars: a table of d * 256^w * G for
// every byte position w and byte value d, so that one multiplication costs at
// most 32 additions. Variable time: the scalars of a test set-up are no secret.
template <class Traits>
class FixedBase {
public:
    FixedBase(const AffinePoint<Traits>& g)
    {
        std::vector<ProjectivePoint<Traits>> entries(WINDOWS * 256);
        ProjectivePoint<Traits> base(g);
        for (std::size_t w = 0; w < WINDOWS; ++w) {
            // Entry d is built from entry d - 1, so entry 0 of each window must start as the
            // identity. After the row is full, entry 255 plus the base gives 256 times the base,
            // which starts the next window without any doublings.
            for (std::size_t d = 1; d < 256; ++d) entries[w * 256 + d] = entries[w * 256 + d - 1] + base;
            base = entries[w * 256 + 255] + base;
        }
        m_table = bls12_381::batch_normalize<Traits>(entries);
    }

    // Each chunk of scalars is worked window by window, adding one table
    // entry to every accumulator in affine form with one shared inversion
    // (Montgomery's trick): about 6 multiplications per addition.
    std::vector<AffinePoint<Traits>> mul_all_var(std::span<const Fr> scalars, parallel::ThreadPool& pool) const
    {
        using Field = typename Traits::Field;
        std::vector<AffinePoint<Traits>> out(scalars.size());
        // Each chunk writes its own range of out, so the workers need no lock. A chunk pays for at
        // most one shared inversion per window, so larger chunks spread that cost over more
        // additions.
        pool.for_range(scalars.size(), 256, [&](std::size_t begin, std::size_t end) {
            const std::size_t k = end - begin;
            std::vector<std::array<std::uint64_t, 4>> limbs(k);
            for (std::size_t i = 0; i < k; ++i) limbs[i] = scalars[begin + i].to_canonical_limbs();
            std::vector<AffinePoint<Traits>> acc(k);
            std::vector<std::size_t> pending;
            std::vector<Field> dx, prefix;
            pending.reserve(k);
            dx.reserve(k);
            prefix.reserve(k);
            for (std::size_t w = 0; w < WINDOWS; ++w) {
                pending.clear();
                dx.clear();
                prefix.clear();
                Field product = Field::one();
                for (std::size_t i = 0; i < k; ++i) {
                    // Byte w of the scalar, counted from the least significant: for w = 10 this is
                    // limb 1 shifted right by 16. A zero byte adds nothing and is skipped. The
                    // scalar 0x0203 therefore takes entry 3 of window 0 and entry 2 of window 1.
                    const unsigned d = static_cast<unsigned>(limbs[i][w / 8] >> (8 * (w % 8))) & 0xff;
                    if (d == 0) continue;
                    const AffinePoint<Traits>& t = m_table[w * 256 + d];
                    if (acc[i].infinity) {
                        acc[i] = t;
                    } else if (acc[i].x == t.x) {
                        // P + P or P - P: rare enough for a projective detour.
                        acc[i] = (ProjectivePoint<Traits>(acc[i]) + ProjectivePoint<Traits>(t)).to_affine();
                    } else {
                        // The addition is put off until all differences of this window are known.
                        // An index enters pending at most once per window, so acc[i] does not
                        // change before the second pass uses it. prefix holds the product of the
                        // differences before this one.
                        pending.push_back(i);
                        prefix.push_back(product);
                        dx.push_back(t.x - acc[i].x);
                        product = product * dx.back();
                    }
                }
                if (pending.empty()) continue;
                // The product cannot be zero, because points with equal x took the branch above,
                // so the inverse exists.
                Field inv = *product.invert();
                // Walks backwards to peel one inverse off at a time. With differences p and q, inv
                // starts as 1/(pq) and the prefixes are 1 and p: the last step gets 1/q, then
                // multiplying inv by q leaves 1/p for the first.
                for (std::size_t j = pending.size(); j-- > 0;) {
                    const std::size_t i = pending[j];
                    const unsigned d = static_cast<unsigned>(limbs[i][w / 8] >> (8 * (w % 8))) & 0xff;
                    const AffinePoint<Traits>& t = m_table[w * 256 + d];
                    const Field lambda = (t.y - acc[i].y) * (inv * prefix[j]);
                    inv = inv * dx[j];
                    const Field x3 = lambda.square() - acc[i].x - t.x;
                    // y must be updated before x, since the formula needs the old x of the
                    // accumulator.
                    acc[i].y = lambda * (acc[i].x - x3) - acc[i].y;
                    acc[i].x = x3;
                }
            }
            std::copy(acc.begin(), acc.end(), out.begin() + static_cast<std::ptrdiff_t>(begin));
        });
        return out;
    }

private:
    static constexpr std::size_t WINDOWS = 32;
    std::vector<AffinePoint<Traits>> m_table;
};

// Accumulates u_i(tau), v_i(tau), w_i(tau) for every variable as the
// circuit emits its constraints: constraint j contributes its coefficients
// times the Lagrange basis polynomial L_j at tau.
class QapEvaluation final : public ConstraintSystem {
public:
    // Input 0 is taken here for ONE, before the circuit runs, so indices agree with the other back
    // ends. The Lagrange vector is held by reference and must outlive this object.
    explicit QapEvaluation(const std::vector<Fr>& lagrange) : m_lagrange(lagrange) { alloc_input(Fr::one()); }

    Variable alloc(const std::optional<Fr>&) override
    {
        for (auto* v : {&m_u_aux, &m_v_aux, &m_w_aux}) v->push_back(Fr::zero());
        return Variable::aux(m_u_aux.size() - 1);
    }
    Variable alloc_input(const std::optional<Fr>&) override
    {
        for (auto* v : {&m_u_in, &m_v_in, &m_w_in}) v->push_back(Fr::zero());
        return Variable::input(m_u_in.size() - 1);
    }
    void enforce(const LinearCombination& a, const LinearCombination& b, const LinearCombination& c) override
    {
        // A circuit that emits more constraints on this pass than were counted runs out of
        // Lagrange values. The failure is noted rather than thrown, and the caller must look at
        // failure() once synthesis is over.
        if (m_next >= m_lagrange.size()) {
            note_failure("the circuit emits more constraints than counted");
            return;
        }
        const Fr& at = m_lagrange[m_next++];
        accumulate(a, at, m_u_in, m_u_aux);
        accumulate(b, at, m_v_in, m_v_aux);
        accumulate(c, at, m_w_in, m_w_aux);
    }

    // One constraint per input after the circuit's own: A = input, B = C = 0.
    void add_input_constraints()
    {
        // Continues at m_next, so this must run after the circuit. With 5 constraints and 2
        // inputs, inputs 0 and 1 receive L_5 and L_6, and L_7 of the 8-point domain stays unused.
        for (std::size_t i = 0; i < m_u_in.size(); ++i) {
            if (m_next >= m_lagrange.size()) {
                note_failure("the circuit emits more constraints than counted");
                return;
            }
            m_u_in[i] += m_lagrange[m_next++];
        }
    }

    // Indexed by variable, inputs and auxiliaries apart; the three vectors of a kind grow together
    // and keep equal lengths.
    std::vector<Fr> m_u_in, m_v_in, m_w_in, m_u_aux, m_v_aux, m_w_aux;

private:
    static void accumulate(const LinearCombination& lc, const Fr& at, std::vector<Fr>& inputs, std::vector<Fr>& aux)
    {
        for (const Term& t : lc.terms()) {
            std::vector<Fr>& target = t.var.is_input() ? inputs : aux;
            // Adds rather than assigns, so repeated terms of one variable are summed: x + 2x
            // contributes 3 L_j.
            target[t.var.index()] += t.coeff * at;
        }
    }

    const std::vector<Fr>& m_lagrange;
    std::size_t m_next = 0;
};

// L_j(tau) = omega^j (tau^m - 1) / (m (tau - omega^j)) for every j < m.
Result<std::vector<Fr>> lagrange_at(const fft::Domain& domain, const Fr& tau, const Fr& t_tau)
{
    // Requires t_tau = tau^m - 1 for this same domain and tau.
    const std::size_t m = domain.size();
    std::vector<Fr> powers(m), denominators(m);
    Fr w = Fr::one();
    for (std::size_t j = 0; j < m; ++j) {
        powers[j] = w;
        denominators[j] = tau - w;
        w = w * domain.omega();
    }
    // Batch inversion of the denominators.
    std::vector<Fr> prefix(m);
    Fr acc = Fr::one();
    for (std::size_t j = 0; j < m; ++j) {
        prefix[j] = acc;
        acc = acc * denominators[j];
    }
    // One zero denominator, meaning tau equals some omega^j, makes the whole product zero and
    // leaves it without an inverse.
    auto inv = acc.invert();
    if (!inv) return fail("tau lies on the evaluation domain");
    // The factor common to all j, taken out so that the loop below does one inversion's work for
    // the whole vector.
    const Fr scale = t_tau * *Fr::from_u64(m).invert();
    std::vector<Fr> out(m);
    for (std::size_t j = m; j-- > 0;) {
        out[j] = *inv * prefix[j] * powers[j] * scale;
        *inv = *inv * denominators[j];
    }
    return out;
}

// Keeps the order but closes the gaps, so a position no longer equals a variable index; a reader
// of the result needs the density to map them back.
template <class T>
std::vector<T> without_identities(const std::vector<T>& points)
{
    std::vector<T> out;
    out.reserve(points.size());
    for (const T& p : points) {
        if (!p.is_identity()) out.push_back(p);
    }
    return out;
}

// Big-endian: 0x01020304 is written as 01 02 03 04. Higher bits of v are dropped, so a length must
// fit in 32 bits.
void put_u32(std::vector<std::uint8_t>& out, std::size_t v)
{
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// With length false the points are written bare, as the fixed part of the verifying key needs.
template <class Point, class Encode>
void put_points(std::vector<std::uint8_t>& out, const std::vector<Point>& points, Encode encode, bool length)
{
    if (length) put_u32(out, points.size());
    for (const Point& p : points) {
        const auto bytes = encode(p);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
}

}  // namespace

// The circuit must emit the same structure on both runs, because the domain is sized from the
// first and filled by the second.
Result<Parameters> generate_test_parameters(const Synthesizer& circuit, std::span<const std::uint8_t> seed,
                                            parallel::ThreadPool& pool)
{
    ConstraintCounter counter;
    circuit(counter);
    // Inputs are added to the count because each one takes a further constraint after the
    // circuit's own.
    const auto domain = fft::Domain::create(counter.num_constraints() + counter.num_inputs());
    if (!domain) return fail("circuit too large for the evaluation domain");
    const std::size_t m = domain->size();

    const Fr tau = derive(seed, 't');
    const Fr alpha = derive(seed, 'a');
    const Fr beta = derive(seed, 'b');
    const Fr gamma = derive(seed, 'g');
    const Fr delta = derive(seed, 'd');
    const auto gamma_inv = gamma.invert();
    const auto delta_inv = delta.invert();
    if (!gamma_inv || !delta_inv) return fail("degenerate set-up seed");
    Fr tau_m = tau;
    // m is 2^log_size, so log_size squarings give tau^m: for m = 8, three squarings yield tau^8.
    for (unsigned i = 0; i < domain->log_size(); ++i) tau_m = tau_m.square();
    const Fr t_tau = tau_m - Fr::one();

    auto lagrange = lagrange_at(*domain, tau, t_tau);
    if (!lagrange) return std::unexpected(lagrange.error());
    QapEvaluation qap(*lagrange);
    circuit(qap);
    qap.add_input_constraints();
    if (qap.failure()) return fail(*qap.failure());

    // h has m - 1 entries, since the quotient of a product of degree at most 2m - 2 by t(x) has
    // degree at most m - 2. For m = 4 that is t(tau)/delta times 1, tau and tau^2.
    std::vector<Fr> ic_scalars(qap.m_u_in.size()), l_scalars(qap.m_u_aux.size()), h_scalars(m - 1);
    for (std::size_t i = 0; i < ic_scalars.size(); ++i)
        ic_scalars[i] = (beta * qap.m_u_in[i] + alpha * qap.m_v_in[i] + qap.m_w_in[i]) * *gamma_inv;
    for (std::size_t j = 0; j < l_scalars.size(); ++j) {
        l_scalars[j] = (beta * qap.m_u_aux[j] + alpha * qap.m_v_aux[j] + qap.m_w_aux[j]) * *delta_inv;
        // A zero scalar would become the identity point, which read_points rejects.
        if (l_scalars[j].is_zero()) return fail("auxiliary variable " + std::to_string(j) + " is unconstrained");
    }
    Fr power = t_tau * *delta_inv;
    for (std::size_t k = 0; k + 1 < m; ++k) {
        h_scalars[k] = power;
        power = power * tau;
    }
    // Inputs come first, then auxiliaries, the order in which the prover's bases are laid out.
    std::vector<Fr> u(qap.m_u_in), v(qap.m_v_in);
    u.insert(u.end(), qap.m_u_aux.begin(), qap.m_u_aux.end());
    v.insert(v.end(), qap.m_v_aux.begin(), qap.m_v_aux.end());

    const FixedBase<bls12_381::G1Traits> g1(bls12_381::g1_generator());
    const FixedBase<bls12_381::G2Traits> g2(bls12_381::g2_generator());

    Parameters params;
    // The order of these scalars must match the indices unpacked from vk1 and vk2 below.
    const std::array<Fr, 3> g1_vk{alpha, beta, delta};
    const auto vk1 = g1.mul_all_var(g1_vk, pool);
    const std::array<Fr, 3> g2_vk{beta, gamma, delta};
    const auto vk2 = g2.mul_all_var(g2_vk, pool);
    params.vk.alpha_g1 = vk1[0];
    params.vk.beta_g1 = vk1[1];
    params.vk.delta_g1 = vk1[2];
    params.vk.beta_g2 = vk2[0];
    params.vk.gamma_g2 = vk2[1];
    params.vk.delta_g2 = vk2[2];
    params.vk.ic = g1.mul_all_var(ic_scalars, pool);
    params.h = g1.mul_all_var(h_scalars, pool);
    params.l = g1.mul_all_var(l_scalars, pool);
    params.a = without_identities(g1.mul_all_var(u, pool));
    // Both b vectors come from the same scalars v, so identities drop out at the same positions
    // and the lengths stay equal, as read_parameters demands.
    params.b_g1 = without_identities(g1.mul_all_var(v, pool));
    params.b_g2 = without_identities(g2.mul_all_var(v, pool));
    return params;
}

// The sequence of calls is the file layout, and read_vk and read_parameters consume it in the same
// order. The six key points carry no length, while the six vectors each start with one.
std::vector<std::uint8_t> write_parameters(const Parameters& params)
{
    std::vector<std::uint8_t> out;
    const ParameterShape shape = shape_of(params);
    out.reserve(encoded_size(shape, 0));
    const auto e1 = [](const bls12_381::G1Affine& p) { return bls12_381::g1_to_uncompressed(p); };
    const auto e2 = [](const bls12_381::G2Affine& p) { return bls12_381::g2_to_uncompressed(p); };
    const VerifyingKey& vk = params.vk;
    put_points(out, std::vector{vk.alpha_g1, vk.beta_g1}, e1, false);
    put_points(out, std::vector{vk.beta_g2, vk.gamma_g2}, e2, false);
    put_points(out, std::vector{vk.delta_g1}, e1, false);
    put_points(out, std::vector{vk.delta_g2}, e2, false);
    put_points(out, vk.ic, e1, true);
    put_points(out, params.h, e1, true);
    put_points(out, params.l, e1, true);
    put_points(out, params.a, e1, true);
    put_points(out, params.b_g1, e1, true);
    put_points(out, params.b_g2, e2, true);
    return out;
}

}  // namespace protocol::groth16
