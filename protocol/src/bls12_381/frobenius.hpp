#pragma once
// Coefficients of the Frobenius maps on the towers and of the G2 endomorphism
// psi, computed once from the modulus: for xi = 1 + u,
//   v^p = xi^((p-1)/3) v,  w^p = xi^((p-1)/6) w,
//   psi(x, y) = (x^p / xi^((p-1)/3), y^p / xi^((p-1)/2)).

#include <array>

#include "protocol/src/bls12_381/fp2.hpp"

namespace protocol::bls12_381 {

struct FrobeniusConstants {
    Fq2 fq6_c1;   // xi^((p-1)/3)
    Fq2 fq6_c2;   // xi^(2(p-1)/3)
    Fq2 fq12_c1;  // xi^((p-1)/6)
    Fq2 psi_x;    // xi^(-(p-1)/3)
    Fq2 psi_y;    // xi^(-(p-1)/2)
    // The p^k-th power map on Fq12 in one step, k = 1..11: it conjugates
    // each coefficient k times and multiplies the one at v^i w^j by
    // fq12_power[k][i + 3j] = gamma_k^i delta_k^j, with
    // gamma_k = xi^((p^k-1)/3) and delta_k = xi^((p^k-1)/6).
    std::array<std::array<Fq2, 6>, 12> fq12_power;
};

const FrobeniusConstants& frobenius_constants();

}  // namespace protocol::bls12_381
