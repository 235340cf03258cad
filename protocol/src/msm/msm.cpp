#include "protocol/src/msm/msm.hpp"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <memory>
#include <vector>

namespace protocol::msm {

using bls12_381::AffinePoint;
using bls12_381::ProjectivePoint;

namespace {

constexpr unsigned SCALAR_BITS = 255;

// Buckets in extended Jacobian coordinates (x = X/ZZ, y = Y/ZZZ, ZZ^3 = ZZZ^2):
// adding an affine point costs 8M + 2S ("madd-2008-s"), a general addition
// 12M + 2S ("add-2008-s", both from the Explicit-Formulas Database).
template <class F>
struct Xyzz {
    F x = F::zero();
    F y = F::one();
    F zz = F::zero();
    F zzz = F::zero();
    bool infinity = true;
};

template <class F>
void double_affine_into(Xyzz<F>& r, const F& x1, const F& y1)
{
    // mdbl-2008-s-1
    F u = y1.doubled();
    F v = u.square();
    F w = u * v;
    F s = x1 * v;
    F xx = x1.square();
    F m = xx.doubled() + xx;
    F x3 = m.square() - s.doubled();
    r.y = m * (s - x3) - w * y1;
    r.x = x3;
    r.zz = v;
    r.zzz = w;
    r.infinity = false;
}

template <class F>
void add_affine(Xyzz<F>& p, const F& x2, const F& y2)
{
    if (p.infinity) {
        p.x = x2;
        p.y = y2;
        p.zz = F::one();
        p.zzz = F::one();
        p.infinity = false;
        return;
    }
    F u2 = x2 * p.zz;
    F s2 = y2 * p.zzz;
    F pd = u2 - p.x;
    F r = s2 - p.y;
    if (pd.is_zero()) {
        if (r.is_zero()) {
            double_affine_into(p, x2, y2);
        } else {
            p.infinity = true;
        }
        return;
    }
    F pp = pd.square();
    F ppp = pd * pp;
    F q = p.x * pp;
    F x3 = r.square() - ppp - q.doubled();
    p.y = r * (q - x3) - p.y * ppp;
    p.x = x3;
    p.zz = p.zz * pp;
    p.zzz = p.zzz * ppp;
}

template <class F>
void add_xyzz(Xyzz<F>& p, const Xyzz<F>& o)
{
    if (o.infinity) return;
    if (p.infinity) {
        p = o;
        return;
    }
    F u1 = p.x * o.zz;
    F u2 = o.x * p.zz;
    F s1 = p.y * o.zzz;
    F s2 = o.y * p.zzz;
    F pd = u2 - u1;
    F r = s2 - s1;
    if (pd.is_zero()) {
        if (!r.is_zero()) {
            p.infinity = true;
            return;
        }
        // dbl-2008-s-1 (a = 0)
        F u = p.y.doubled();
        F v = u.square();
        F w = u * v;
        F s = p.x * v;
        F xx = p.x.square();
        F m = xx.doubled() + xx;
        F x3 = m.square() - s.doubled();
        p.y = m * (s - x3) - w * p.y;
        p.x = x3;
        p.zz = v * p.zz;
        p.zzz = w * p.zzz;
        return;
    }
    F pp = pd.square();
    F ppp = pd * pp;
    F q = u1 * pp;
    F x3 = r.square() - ppp - q.doubled();
    p.y = r * (q - x3) - s1 * ppp;
    p.x = x3;
    p.zz = p.zz * o.zz * pp;
    p.zzz = p.zzz * o.zzz * ppp;
}

// Buckets kept in affine form and filled by batches of affine additions that
// share one inversion (Montgomery's trick): about 6 multiplications per added
// point instead of 10 for a mixed addition. A point whose bucket already waits
// in the current batch is queued for a later batch.
template <class F>
class AffineBuckets {
public:
    explicit AffineBuckets(std::size_t count)
        : m_x(count, F::zero()), m_y(count, F::zero()), m_set(count, 0), m_busy(count, 0)
    {
        m_capacity = std::clamp<std::size_t>(count / 2, 32, 1024);
        m_batch.reserve(m_capacity);
        m_prefix.resize(m_capacity);
        m_dx.resize(m_capacity);
        m_queue.reserve(m_capacity);
    }

    void add(std::uint32_t b, const F& px, const F& py, bool negate)
    {
        Pending e{b, px, negate ? -py : py};
        if (!try_push(e)) m_queue.push_back(e);
        if (m_batch.size() == m_capacity || m_queue.size() >= m_capacity) {
            flush();
            drain();
        }
    }

    void finish()
    {
        while (!m_batch.empty() || !m_queue.empty()) {
            flush();
            drain();
        }
    }

    bool is_set(std::size_t b) const { return m_set[b] != 0; }
    const F& x(std::size_t b) const { return m_x[b]; }
    const F& y(std::size_t b) const { return m_y[b]; }

private:
    struct Pending {
        std::uint32_t bucket;
        F x;
        F y;
    };

    bool try_push(const Pending& e)
    {
        const std::uint32_t b = e.bucket;
        if (m_busy[b]) return false;
        if (!m_set[b]) {
            m_x[b] = e.x;
            m_y[b] = e.y;
            m_set[b] = 1;
            return true;
        }
        if (m_x[b] == e.x) {
            if (m_y[b] == e.y && !e.y.is_zero()) {
                // P + P: lambda = 3x^2 / 2y, with an inversion of its own (rare).
                F xx = e.x.square();
                F lambda = (xx.doubled() + xx) * *e.y.doubled().invert();
                F x3 = lambda.square() - e.x.doubled();
                m_y[b] = lambda * (e.x - x3) - e.y;
                m_x[b] = x3;
            } else {
                m_set[b] = 0;  // P + (-P), or a point of order two doubled
            }
            return true;
        }
        m_busy[b] = 1;
        m_batch.push_back(e);
        if (m_batch.size() == m_capacity) flush();
        return true;
    }

    void flush()
    {
        const std::size_t k = m_batch.size();
        if (k == 0) return;
        F acc = F::one();
        for (std::size_t i = 0; i < k; ++i) {
            m_prefix[i] = acc;
            m_dx[i] = m_batch[i].x - m_x[m_batch[i].bucket];
            acc = acc * m_dx[i];
        }
        F inv = *acc.invert();  // every factor is non-zero (equal x were handled on entry)
        for (std::size_t i = k; i-- > 0;) {
            const Pending& e = m_batch[i];
            const std::uint32_t b = e.bucket;
            F lambda = (e.y - m_y[b]) * (inv * m_prefix[i]);
            inv = inv * m_dx[i];
            F x3 = lambda.square() - m_x[b] - e.x;
            m_y[b] = lambda * (m_x[b] - x3) - m_y[b];
            m_x[b] = x3;
            m_busy[b] = 0;
        }
        m_batch.clear();
    }

    void drain()
    {
        m_retry.swap(m_queue);
        m_queue.clear();
        for (const auto& e : m_retry) {
            if (!try_push(e)) m_queue.push_back(e);
        }
        m_retry.clear();
    }

    std::vector<F> m_x;
    std::vector<F> m_y;
    std::vector<std::uint8_t> m_set;
    std::vector<std::uint8_t> m_busy;
    std::size_t m_capacity;
    std::vector<Pending> m_batch;
    std::vector<F> m_prefix;
    std::vector<F> m_dx;
    std::vector<Pending> m_queue;
    std::vector<Pending> m_retry;
};

template <class Traits>
ProjectivePoint<Traits> to_projective(const Xyzz<typename Traits::Field>& p)
{
    if (p.infinity) return ProjectivePoint<Traits>::identity();
    // (X ZZZ : Y ZZ : ZZ ZZZ) has x = X/ZZ and y = Y/ZZZ.
    return {p.x * p.zzz, p.y * p.zz, p.zz * p.zzz};
}

unsigned window_count(unsigned c) { return SCALAR_BITS / c + 1; }

// Signed base-2^c digits in [-2^(c-1), 2^(c-1)]; with window_count(c) windows
// the last carry always fits (scalars are below 2^255).
void signed_digits(const ScalarLimbs& k, unsigned c, unsigned windows, std::int32_t* out, std::size_t stride)
{
    const std::uint64_t mask = (std::uint64_t{1} << c) - 1;
    const std::int64_t half = std::int64_t{1} << (c - 1);
    std::int64_t carry = 0;
    for (unsigned w = 0; w < windows; ++w) {
        unsigned bit = w * c;
        std::uint64_t raw = 0;
        if (bit < 256) {
            unsigned limb = bit / 64, shift = bit % 64;
            raw = k[limb] >> shift;
            if (shift + c > 64 && limb + 1 < 4) raw |= k[limb + 1] << (64 - shift);
            raw &= mask;
        }
        std::int64_t d = static_cast<std::int64_t>(raw) + carry;
        if (d > half) {
            d -= std::int64_t{1} << c;
            carry = 1;
        } else {
            carry = 0;
        }
        out[w * stride] = static_cast<std::int32_t>(d);
    }
}

template <class Traits>
ProjectivePoint<Traits> msm_impl(std::span<const AffinePoint<Traits>> bases, std::span<const ScalarLimbs> scalars,
                                 parallel::ThreadPool& pool)
{
    using F = typename Traits::Field;
    assert(bases.size() == scalars.size());
    const std::size_t n = std::min(bases.size(), scalars.size());
    if (n == 0) return ProjectivePoint<Traits>::identity();

    const unsigned c = window_bits(n);
    const unsigned windows = window_count(c);
    const std::size_t buckets = std::size_t{1} << (c - 1);

    std::vector<std::int32_t> digits(static_cast<std::size_t>(windows) * n);
    pool.for_range(n, 4096, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) signed_digits(scalars[i], c, windows, &digits[i], n);
    });

    // Split each window's points into parts so that every thread has work.
    // The last part of a window to finish adds the other parts' buckets into
    // its own (one batched affine addition per bucket) and reduces them once.
    const std::size_t threads = pool.threads();
    std::size_t parts = 1;
    if (threads > 1) {
        parts = std::max<std::size_t>(1, (3 * threads + windows - 1) / windows);
        parts = std::min<std::size_t>(parts, std::max<std::size_t>(1, n / 1024));
    }
    const std::size_t part_len = (n + parts - 1) / parts;
    std::vector<std::unique_ptr<AffineBuckets<F>>> filled(static_cast<std::size_t>(windows) * parts);
    std::unique_ptr<std::atomic<std::size_t>[]> parts_left(new std::atomic<std::size_t>[windows]);
    for (unsigned w = 0; w < windows; ++w) parts_left[w].store(parts, std::memory_order_relaxed);
    std::vector<Xyzz<F>> window_sums(windows);

    pool.run(filled.size(), [&](std::size_t task) {
        const std::size_t w = task / parts;
        const std::size_t part = task % parts;
        const std::size_t begin = part * part_len;
        const std::size_t end = std::min(n, begin + part_len);
        auto bucket = std::make_unique<AffineBuckets<F>>(buckets);
        const std::int32_t* d = &digits[w * n];
        for (std::size_t i = begin; i < end; ++i) {
            std::int32_t digit = d[i];
            if (digit == 0 || bases[i].infinity) continue;
            bucket->add(static_cast<std::uint32_t>((digit > 0 ? digit : -digit) - 1), bases[i].x, bases[i].y, digit < 0);
        }
        bucket->finish();
        filled[task] = std::move(bucket);
        if (parts_left[w].fetch_sub(1, std::memory_order_acq_rel) != 1) return;

        AffineBuckets<F>& into = *filled[task];
        for (std::size_t other = w * parts; other < (w + 1) * parts; ++other) {
            if (other == task) continue;
            const AffineBuckets<F>& from = *filled[other];
            for (std::size_t j = 0; j < buckets; ++j)
                if (from.is_set(j)) into.add(static_cast<std::uint32_t>(j), from.x(j), from.y(j), false);
            filled[other].reset();
        }
        into.finish();
        // sum_j (j + 1) bucket[j] by running sums from the top.
        Xyzz<F> running, sum;
        for (std::size_t j = buckets; j-- > 0;) {
            if (into.is_set(j)) add_affine(running, into.x(j), into.y(j));
            add_xyzz(sum, running);
        }
        window_sums[w] = sum;
        filled[task].reset();
    });

    ProjectivePoint<Traits> total = ProjectivePoint<Traits>::identity();
    for (std::size_t w = windows; w-- > 0;) {
        for (unsigned i = 0; i < c; ++i) total = total.doubled();
        total = total + to_projective<Traits>(window_sums[w]);
    }
    return total;
}

std::vector<ScalarLimbs> to_limbs(std::span<const Fr> scalars, parallel::ThreadPool& pool)
{
    std::vector<ScalarLimbs> out(scalars.size());
    pool.for_range(scalars.size(), 4096, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) out[i] = scalars[i].to_canonical_limbs();
    });
    return out;
}

}  // namespace

unsigned window_bits(std::size_t n)
{
    // Minimise windows x (point additions + bucket reduction, which costs about
    // three mixed additions per bucket).
    unsigned best = 2;
    double best_cost = 0;
    for (unsigned c = 2; c <= 16; ++c) {
        double cost = window_count(c) * (static_cast<double>(n) + 3.0 * static_cast<double>(std::size_t{1} << (c - 1)));
        if (c == 2 || cost < best_cost) {
            best = c;
            best_cost = cost;
        }
    }
    return best;
}

bls12_381::G1Projective g1_msm_var(std::span<const bls12_381::G1Affine> bases, std::span<const ScalarLimbs> scalars,
                                   parallel::ThreadPool& pool)
{
    return msm_impl<bls12_381::G1Traits>(bases, scalars, pool);
}

bls12_381::G2Projective g2_msm_var(std::span<const bls12_381::G2Affine> bases, std::span<const ScalarLimbs> scalars,
                                   parallel::ThreadPool& pool)
{
    return msm_impl<bls12_381::G2Traits>(bases, scalars, pool);
}

bls12_381::G1Projective g1_msm_var(std::span<const bls12_381::G1Affine> bases, std::span<const Fr> scalars,
                                   parallel::ThreadPool& pool)
{
    auto limbs = to_limbs(scalars, pool);
    return msm_impl<bls12_381::G1Traits>(bases, limbs, pool);
}

bls12_381::G2Projective g2_msm_var(std::span<const bls12_381::G2Affine> bases, std::span<const Fr> scalars,
                                   parallel::ThreadPool& pool)
{
    auto limbs = to_limbs(scalars, pool);
    return msm_impl<bls12_381::G2Traits>(bases, limbs, pool);
}

}  // namespace protocol::msm
