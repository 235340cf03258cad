#pragma once
// The Sapling Spend and Output circuits.
//
// Synthesis allocates variables and emits constraints in exactly the order
// of the circuits the published Sapling parameters were made for; the tests
// pin this with the structure digests. Every witness field is optional:
// synthesise without one to count or hash the structure, with all of them to
// prove.
//
// Public inputs, after ONE:
//   Spend:  rk.u, rk.v, cv.u, cv.v, anchor, nf[0..254), nf[254..256)
//   Output: cv.u, cv.v, epk.u, epk.v, cmu

#include <array>
#include <cstdint>
#include <optional>

#include "protocol/src/circuit/ecc.hpp"
#include "protocol/src/field/fs.hpp"

namespace protocol::circuit {

inline constexpr std::size_t SAPLING_TREE_DEPTH = 32;

// Sizes of the two circuits (public inputs include ONE).
inline constexpr std::size_t SPEND_INPUTS = 8;
inline constexpr std::size_t SPEND_AUX = 98638;
inline constexpr std::size_t SPEND_CONSTRAINTS = 98777;
inline constexpr std::size_t OUTPUT_INPUTS = 6;
inline constexpr std::size_t OUTPUT_AUX = 7821;
inline constexpr std::size_t OUTPUT_CONSTRAINTS = 7827;

struct ValueCommitmentOpening {
    std::uint64_t value;
    Fs randomness;  // rcv
};

// One level of the note's authentication path, leaf level first.
struct AuthPathElement {
    Fr sibling;
    bool current_is_right;  // the note's subtree is the right child at this level
};

struct SpendCircuit {
    std::optional<ValueCommitmentOpening> value_commitment;
    std::optional<PointUV> ak;  // the spend validating key
    std::optional<Fs> nsk;      // the proof authorising key
    std::optional<PointUV> g_d;  // the note's diversified base
    std::optional<Fs> rcm;       // note commitment randomness
    std::optional<Fs> ar;        // spend authorisation randomiser alpha
    std::array<std::optional<AuthPathElement>, SAPLING_TREE_DEPTH> auth_path;
    std::optional<Fr> anchor;

    ~SpendCircuit();  // wipes the witness
};

struct OutputCircuit {
    std::optional<ValueCommitmentOpening> value_commitment;
    std::optional<PointUV> g_d;
    std::optional<PointUV> pk_d;
    std::optional<Fs> rcm;
    std::optional<Fs> esk;

    ~OutputCircuit();  // wipes the witness
};

void synthesize(ConstraintSystem& cs, const SpendCircuit& circuit);
void synthesize(ConstraintSystem& cs, const OutputCircuit& circuit);

// The proving assignment of a full witness, refused (before any proving
// work) when a value is missing or a constraint does not hold.
[[nodiscard]] Result<groth16::ProvingAssignment> assign(const SpendCircuit& circuit);
[[nodiscard]] Result<groth16::ProvingAssignment> assign(const OutputCircuit& circuit);

}  // namespace protocol::circuit
