#pragma once
// Radix-2 FFTs over Fr on power-of-two evaluation domains {omega^i}, with the
// coset variants Groth16 uses to divide by the vanishing polynomial x^n - 1
// (the coset is g * domain with g = 7, the multiplicative generator of Fr).

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "protocol/src/field/fr.hpp"
#include "protocol/src/parallel/thread_pool.hpp"

namespace protocol::fft {

class Domain {
public:
    // The smallest power-of-two domain holding at least min_size points; none
    // above 2^28 points (Fr has 2^32-th roots of unity, but nothing here needs more).
    static std::optional<Domain> create(std::size_t min_size);

    std::size_t size() const { return m_size; }
    unsigned log_size() const { return m_log; }
    const Fr& omega() const { return m_omega; }
    const Fr& omega_inv() const { return m_omega_inv; }
    static Fr coset_generator();

    // In place; values.size() must equal size().
    // fft: coefficients -> evaluations at omega^i.
    void fft(std::span<Fr> values, parallel::ThreadPool& pool = parallel::ThreadPool::global()) const;
    // ifft: evaluations -> coefficients (includes the factor 1/n).
    void ifft(std::span<Fr> values, parallel::ThreadPool& pool = parallel::ThreadPool::global()) const;
    // coset_fft: coefficients -> evaluations at g omega^i.
    void coset_fft(std::span<Fr> values, parallel::ThreadPool& pool = parallel::ThreadPool::global()) const;
    // icoset_fft: evaluations at g omega^i -> coefficients.
    void icoset_fft(std::span<Fr> values, parallel::ThreadPool& pool = parallel::ThreadPool::global()) const;

    // The vanishing polynomial x^n - 1 on the coset (a constant: g^n - 1).
    Fr vanishing_on_coset() const;
    // Multiplies every value by the inverse of vanishing_on_coset().
    void divide_by_vanishing_on_coset(std::span<Fr> values,
                                      parallel::ThreadPool& pool = parallel::ThreadPool::global()) const;

private:
    Domain() = default;
    void transform(std::span<Fr> values, const std::vector<Fr>& twiddles, parallel::ThreadPool& pool) const;
    static void scale_by_powers(std::span<Fr> values, const Fr& base, parallel::ThreadPool& pool);

    std::size_t m_size = 0;
    unsigned m_log = 0;
    Fr m_omega = Fr::one();
    Fr m_omega_inv = Fr::one();
    Fr m_size_inv = Fr::one();
    // Per-stage twiddles: the stage with half-length m reads its m factors at offset m - 1.
    std::vector<Fr> m_twiddles;
    std::vector<Fr> m_twiddles_inv;
};

}  // namespace protocol::fft
