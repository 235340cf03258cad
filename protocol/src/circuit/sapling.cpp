/*
 * Builds the constraints for spending a note and for creating one, and fills in the witness when
 * it is present. Both circuits go through the same helpers: a value commitment that becomes
 * public, and a note commitment over value, g_d and pk_d. The spend side derives the keys,
 * rebuilds the note, climbs the tree to the anchor and ends with the nullifier; the output side
 * publishes the new note's commitment. The order of statements is part of the circuit: moving an
 * allocation, a constraint or an inputize call changes the structure that the parameters belong
 * to.
 */
#include "protocol/src/circuit/sapling.hpp"

#include <cassert>

#include "platform/src/secret.hpp"

#include "protocol/src/circuit/blake2s.hpp"
#include "protocol/src/circuit/multipack.hpp"
#include "protocol/src/circuit/pedersen_hash.hpp"
#include "protocol/src/circuit/tables.hpp"

namespace protocol::circuit {

namespace {

// Jubjub scalars are decomposed into 252 bits, without a range check.
constexpr std::size_t JUBJUB_SCALAR_BITS = 252;
// The capacity of the Jubjub scalar field: ivk keeps this many bits.
constexpr std::size_t JUBJUB_SCALAR_CAPACITY = 251;

// Distinct BLAKE2s personalisations keep the two hashes apart, even though both take 512-bit
// preimages.
constexpr std::array<std::uint8_t, 8> CRH_IVK_PERSONALISATION = {'Z', 'c', 'a', 's', 'h', 'i', 'v', 'k'};
constexpr std::array<std::uint8_t, 8> PRF_NF_PERSONALISATION = {'Z', 'c', 'a', 's', 'h', '_', 'n', 'f'};

// A missing scalar still goes through the allocation with unknown values, so the structure is the
// same with and without a witness.
std::vector<Boolean> scalar_bits(ConstraintSystem& cs, const std::optional<Fs>& s)
{
    std::optional<std::array<std::uint64_t, 4>> limbs;
    if (s) limbs = s->to_canonical_limbs();
    return to_booleans(allocate_bits_le(cs, limbs, JUBJUB_SCALAR_BITS));
}

// Witnesses the value, commits to it as [v] VCV + [rcv] VCR and exposes the
// commitment; returns the 64 value bits.
std::vector<Boolean> expose_value_commitment(ConstraintSystem& cs, const std::optional<ValueCommitmentOpening>& opening)
{
    std::optional<std::uint64_t> v;
    std::optional<Fs> rcv;
    if (opening) {
        v = opening->value;
        rcv = opening->randomness;
    }
    // These very bits are returned and reused in the note, which is what ties the committed value
    // to the note's value.
    std::vector<Boolean> value_bits = u64_into_booleans_le(cs, v);
    const EdwardsPoint value =
        fixed_base_multiplication(cs, fixed_base_windows(jubjub::Generator::value_commitment_value), value_bits);
    const std::vector<Boolean> rcv_bits = scalar_bits(cs, rcv);
    const EdwardsPoint randomness =
        fixed_base_multiplication(cs, fixed_base_windows(jubjub::Generator::value_commitment_randomness), rcv_bits);
    const EdwardsPoint cv = value.add(cs, randomness);
    cv.inputize(cs);
    return value_bits;
}

// cm = NoteCommit over note_contents with randomness rcm.
EdwardsPoint note_commitment(ConstraintSystem& cs, const std::vector<Boolean>& note_contents,
                             const std::optional<Fs>& rcm)
{
    assert(note_contents.size() == 64 + 256 + 256);
    const EdwardsPoint hash =
        pedersen_hash(cs, note_commitment_personalisation(), note_contents, pedersen_segment_tables());
    const std::vector<Boolean> rcm_bits = scalar_bits(cs, rcm);
    const EdwardsPoint randomness =
        fixed_base_multiplication(cs, fixed_base_windows(jubjub::Generator::note_commitment_randomness), rcm_bits);
    // Adding the random multiple hides the note contents behind the otherwise deterministic hash.
    return hash.add(cs, randomness);
}

void append(std::vector<Boolean>& out, const std::vector<Boolean>& bits)
{
    out.insert(out.end(), bits.begin(), bits.end());
}

// Synthesises once with the witness and hands the assignment out only if its check passes;
// otherwise the error is passed on.
template <class Circuit>
Result<groth16::ProvingAssignment> assign_checked(const Circuit& circuit, std::size_t aux, std::size_t constraints)
{
    groth16::ProvingAssignment cs(aux, constraints);
    synthesize(cs, circuit);
    if (auto ok = cs.check(); !ok) return std::unexpected(ok.error());
    return cs;
}

}  // namespace

// Overwrites the object's raw bytes before the members' destructors run. This suits fields stored
// inline; a member owning heap memory would lose its pointer here.
SpendCircuit::~SpendCircuit() { platform::wipe(this, sizeof(*this)); }
OutputCircuit::~OutputCircuit() { platform::wipe(this, sizeof(*this)); }

Result<groth16::ProvingAssignment> assign(const SpendCircuit& circuit)
{
    return assign_checked(circuit, SPEND_AUX, SPEND_CONSTRAINTS);
}

Result<groth16::ProvingAssignment> assign(const OutputCircuit& circuit)
{
    return assign_checked(circuit, OUTPUT_AUX, OUTPUT_CONSTRAINTS);
}

// Public inputs appear in the order of the inputize calls: rk, cv, the anchor, then the packed
// nullifier. Values needed later, such as nk's encoding and the position bits, are collected on
// the way.
void synthesize(ConstraintSystem& cs, const SpendCircuit& circuit)
{
    const EdwardsPoint ak = EdwardsPoint::witness(cs, circuit.ak);
    // Rules out points in the small subgroup, whose multiples take only a few values.
    ak.assert_not_small_order(cs);

    // rk = ak + [ar] G, public.
    {
        const std::vector<Boolean> ar = scalar_bits(cs, circuit.ar);
        const EdwardsPoint ar_point =
            fixed_base_multiplication(cs, fixed_base_windows(jubjub::Generator::spending_key), ar);
        const EdwardsPoint rk = ak.add(cs, ar_point);
        rk.inputize(cs);
    }

    // nk = [nsk] H
    const std::vector<Boolean> nsk = scalar_bits(cs, circuit.nsk);
    const EdwardsPoint nk =
        fixed_base_multiplication(cs, fixed_base_windows(jubjub::Generator::proof_generation_key), nsk);

    // ivk = BLAKE2s("Zcashivk", repr(ak) || repr(nk)), truncated to 251 bits.
    std::vector<Boolean> ivk_preimage = ak.repr(cs);
    const std::vector<Boolean> nk_repr = nk.repr(cs);
    append(ivk_preimage, nk_repr);
    // Reuses the encoding already made for ivk; calling repr again would emit its constraints
    // twice.
    std::vector<Boolean> nf_preimage = nk_repr;
    assert(ivk_preimage.size() == 512);
    std::vector<Boolean> ivk = blake2s(cs, ivk_preimage, CRH_IVK_PERSONALISATION);
    // The bits are least significant first, so this drops the top five of 256. What remains is
    // below 2^251 and hence below the Jubjub group order, so no reduction is needed.
    ivk.resize(JUBJUB_SCALAR_CAPACITY);

    const EdwardsPoint g_d = EdwardsPoint::witness(cs, circuit.g_d);
    g_d.assert_not_small_order(cs);
    // pk_d is computed, not witnessed, so the note can only be one addressed to this ivk.
    const EdwardsPoint pk_d = g_d.mul(cs, ivk);

    // The note: value (64 bits) || repr(g_d) || repr(pk_d).
    std::vector<Boolean> note_contents;
    // Rebuilds the value as a sum of bit times 2^i: bits 1,0,1 give 1 + 4 = 5. It adds no
    // constraint by itself and is used in the anchor check below.
    Num value_num;
    {
        const std::vector<Boolean> value_bits = expose_value_commitment(cs, circuit.value_commitment);
        Fr coeff = Fr::one();
        for (const Boolean& bit : value_bits) {
            value_num.add_bool_with_coeff(bit, coeff);
            coeff = coeff.doubled();
        }
        append(note_contents, value_bits);
    }
    append(note_contents, g_d.repr(cs));
    append(note_contents, pk_d.repr(cs));
    const EdwardsPoint cm = note_commitment(cs, note_contents, circuit.rcm);

    // Climb the authentication path from cm's u-coordinate.
    std::vector<Boolean> position_bits;
    // Only the u-coordinate enters the tree, as the leaf.
    AllocatedNum cur = cm.u();
    for (std::size_t level = 0; level < SAPLING_TREE_DEPTH; ++level) {
        const auto& e = circuit.auth_path[level];
        const Boolean cur_is_right =
            Boolean::is(AllocatedBit::alloc(cs, e ? std::optional<bool>(e->current_is_right) : std::nullopt));
        // Leaf level first, so the bits spell the leaf position from its low end: a right child at
        // levels 0 and 2 only means position 5.
        position_bits.push_back(cur_is_right);
        const AllocatedNum path_element = AllocatedNum::alloc(cs, e ? std::optional<Fr>(e->sibling) : std::nullopt);
        // Puts the pair into left, right order: when the current node is the right child, the
        // sibling comes first.
        const auto [ul, ur] = AllocatedNum::conditionally_reverse(cs, cur, path_element, cur_is_right);
        // Two times 255 bits, so each level hashes 510 bits. The non-strict decomposition is part
        // of the fixed structure; the strict one would add constraints.
        std::vector<Boolean> preimage = ul.to_bits_le(cs);
        append(preimage, ur.to_bits_le(cs));
        cur = pedersen_hash(cs, merkle_tree_personalisation(level), preimage, pedersen_segment_tables()).u();
    }

    // The anchor must match unless the note's value is zero.
    {
        const AllocatedNum rt = AllocatedNum::alloc(cs, circuit.anchor);
        LinearCombination a(cur.var);
        a.sub(rt.var);
        // (cur - rt) * value = 0. With value 5 the computed root must equal the anchor; with value
        // 0 any anchor satisfies it, which allows dummy spends.
        cs.enforce(a, value_num.scaled(Fr::one()), LinearCombination());
        rt.inputize(cs);
    }

    // rho = cm + [position] J; nf = BLAKE2s("Zcash_nf", repr(nk) || repr(rho)).
    const EdwardsPoint position =
        fixed_base_multiplication(cs, fixed_base_windows(jubjub::Generator::nullifier_position), position_bits);
    // Mixing in the position gives two identical notes at different leaves different nullifiers.
    const EdwardsPoint rho = cm.add(cs, position);
    append(nf_preimage, rho.repr(cs));
    assert(nf_preimage.size() == 512);
    const std::vector<Boolean> nf = blake2s(cs, nf_preimage, PRF_NF_PERSONALISATION);
    // 256 bits exceed one field element, so the nullifier takes two public inputs.
    pack_into_inputs(cs, nf);
}

// Emits cv, then epk = [esk] g_d, then the commitment's u-coordinate as public inputs. The note is
// assembled in the same order as in the spend circuit, so that both arrive at the same commitment.
void synthesize(ConstraintSystem& cs, const OutputCircuit& circuit)
{
    std::vector<Boolean> note_contents = expose_value_commitment(cs, circuit.value_commitment);

    {
        const EdwardsPoint g_d = EdwardsPoint::witness(cs, circuit.g_d);
        g_d.assert_not_small_order(cs);
        append(note_contents, g_d.repr(cs));
        const std::vector<Boolean> esk = scalar_bits(cs, circuit.esk);
        const EdwardsPoint epk = g_d.mul(cs, esk);
        epk.inputize(cs);
    }

    // pk_d is only witnessed as its encoding: the bits of v, then the sign
    // bit (the low bit of u).
    {
        std::optional<std::array<std::uint64_t, 4>> v_limbs;
        std::optional<bool> sign;
        if (circuit.pk_d) {
            v_limbs = circuit.pk_d->v.to_canonical_limbs();
            sign = (circuit.pk_d->u.to_canonical_limbs()[0] & 1) != 0;
        }
        // 255 bits of v and one sign bit make the 256 bits that note_commitment expects for pk_d.
        append(note_contents, to_booleans(allocate_bits_le(cs, v_limbs, 255)));
        note_contents.push_back(Boolean::is(AllocatedBit::alloc(cs, sign)));
    }

    const EdwardsPoint cm = note_commitment(cs, note_contents, circuit.rcm);
    cm.u().inputize(cs);
}

}  // namespace protocol::circuit
