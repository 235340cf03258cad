#pragma once
// The optimal ate pairing e: G1 x G2 -> GT (a subgroup of Fq12^*), with
// multi-pairings that share one Miller loop and one final exponentiation, as
// Groth16 verification needs. Everything here is variable time: pairings only
// ever take public points (proofs and verifying keys).

#include <span>
#include <vector>

#include "protocol/src/bls12_381/fp12.hpp"
#include "protocol/src/bls12_381/g1.hpp"
#include "protocol/src/bls12_381/g2.hpp"

namespace protocol::bls12_381 {

using Gt = Fq12;

// The line coefficients of the Miller loop for one G2 point, computed once and
// reused for every G1 point it is paired with (e.g. the -gamma and -delta of a
// verifying key).
class G2Prepared {
public:
    explicit G2Prepared(const G2Affine& q);
    bool is_identity() const { return m_identity; }

    struct Line {
        Fq2 c0;  // constant term
        Fq2 cx;  // multiplied by the x of the G1 point
        Fq2 cy;  // multiplied by the y of the G1 point
    };
    const std::vector<Line>& lines() const { return m_lines; }

private:
    std::vector<Line> m_lines;
    bool m_identity;
};

struct PairingTerm {
    const G1Affine* p;
    const G2Prepared* q;
};

// The product of the Miller loops f_{|x|,Q}(P), conjugated since x < 0.
Fq12 miller_loop(std::span<const PairingTerm> terms);
// f^((p^12 - 1)/r) through the addition chain of Hayashida, Hayasaka and Teruya
// for the hard part (the same chain as the zkcrypto and noble libraries).
Gt final_exponentiation(const Fq12& f);

Gt pairing(const G1Affine& p, const G2Affine& q);
// True when the product of e(P_i, Q_i) is one.
bool pairing_product_is_one(std::span<const PairingTerm> terms);

}  // namespace protocol::bls12_381
