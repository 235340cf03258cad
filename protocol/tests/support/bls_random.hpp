#pragma once
// Seeded random field elements and points for the BLS12-381 tests.

#include <array>
#include <cstdint>
#include <random>

#include "protocol/src/bls12_381/g1.hpp"
#include "protocol/src/bls12_381/fp12.hpp"
#include "protocol/src/bls12_381/g2.hpp"
#include "protocol/src/field/fq.hpp"
#include "protocol/src/field/fr.hpp"

namespace bls_test {

using namespace protocol;
using namespace protocol::bls12_381;

class Rng {
public:
    explicit Rng(std::uint64_t seed) : m_gen(seed) {}
    std::uint64_t u64() { return m_gen(); }

    Fr fr()
    {
        std::array<std::uint8_t, 64> wide;
        for (auto& b : wide) b = static_cast<std::uint8_t>(m_gen());
        return Fr::from_bytes_wide_le(wide);
    }
    Fq fq()
    {
        // Reduce a random 381-bit value by rejection.
        for (;;) {
            std::array<std::uint8_t, 48> be;
            for (auto& b : be) b = static_cast<std::uint8_t>(m_gen());
            be[0] &= 0x1f;
            if (auto v = Fq::from_bytes_be(be)) return *v;
        }
    }
    Fq2 fq2() { return {fq(), fq()}; }
    Fq6 fq6() { return {fq2(), fq2(), fq2()}; }
    Fq12 fq12() { return {fq6(), fq6()}; }

    G1Projective g1() { return G1Projective(g1_generator()).mul_var(fr()); }
    G2Projective g2() { return G2Projective(g2_generator()).mul_var(fr()); }

    // A point on E(Fq) that is (almost surely) outside G1.
    G1Affine g1_any_on_curve()
    {
        for (;;) {
            Fq x = fq();
            if (auto y = (x.square() * x + G1Traits::b()).sqrt()) return {x, *y, false};
        }
    }
    G2Affine g2_any_on_curve()
    {
        for (;;) {
            Fq2 x = fq2();
            if (auto y = (x.square() * x + G2Traits::b()).sqrt_var()) return {x, *y, false};
        }
    }

private:
    std::mt19937_64 m_gen;
};

}  // namespace bls_test
