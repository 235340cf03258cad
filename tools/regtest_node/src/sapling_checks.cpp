/*
 * Checks the proofs and signatures of a Sapling bundle and works out the digest those signatures
 * sign. A caller gets the digest from shielded_sighash, then passes it with the bundle to
 * check_bundle, which goes through spends, outputs and the binding signature and stops at the
 * first failure. Points, field elements and proofs are decoded before a Groth16 proof is verified,
 * so a malformed encoding ends as a plain refusal. The prepared keys are set up in the constructor
 * and shared by the const checks.
 */
#include "tools/regtest_node/src/sapling_checks.hpp"

#include <vector>

#include "protocol/src/circuit/multipack.hpp"
#include "protocol/src/sapling/curve.hpp"
#include "protocol/src/sapling/note.hpp"
#include "protocol/src/sapling/redjubjub.hpp"
#include "protocol/src/transaction/digest.hpp"

namespace regtest {

using namespace protocol;

namespace {

// A canonical point that is not of small order.
std::optional<sapling::curve::Point> usable_point(const tx::Bytes32& bytes)
{
    auto p = sapling::curve::decode(bytes);
    if (!p || p->is_small_order()) return std::nullopt;
    return p;
}

std::optional<groth16::Proof> read_proof(const tx::GrothProof& bytes)
{
    auto proof = groth16::decode_proof(bytes);
    if (!proof) return std::nullopt;
    return *proof;
}

}  // namespace

SaplingVerifier::SaplingVerifier(const groth16::VerifyingKey& output_key,
                                 const std::optional<groth16::VerifyingKey>& spend_key)
    : m_output(output_key)
{
    // With no Spend key m_spend stays empty, and spend_proof and check_bundle then refuse spends.
    if (spend_key) m_spend.emplace(*spend_key);
}

bool SaplingVerifier::output_proof(const tx::SaplingOutput& output) const
{
    const auto cv = usable_point(output.cv);
    const auto epk = usable_point(output.ephemeral_key);
    const auto cmu = Fr::from_bytes_le(output.cmu);
    const auto proof = read_proof(output.proof);
    if (!cv || !epk || !cmu || !proof) return false;
    const auto cva = cv->to_affine();
    const auto epka = epk->to_affine();
    // The order is that of the circuit's public inputs; a valid proof fails if two of them change
    // places.
    const std::vector<Fr> inputs{cva.u, cva.v, epka.u, epka.v, *cmu};
    return m_output.verify(*proof, inputs);
}

bool SaplingVerifier::spend_proof(const tx::SaplingSpend& spend) const
{
    if (!m_spend) return false;
    const auto cv = usable_point(spend.cv);
    const auto rk = usable_point(spend.rk);
    const auto anchor = Fr::from_bytes_le(spend.anchor);
    const auto proof = read_proof(spend.proof);
    if (!cv || !rk || !anchor || !proof) return false;
    const auto cva = cv->to_affine();
    const auto rka = rk->to_affine();
    // A nullifier is 256 bits, more than one 255-bit field element can hold, so its bits are
    // spread over two inputs.
    const auto nf = circuit::compute_multipacking(circuit::bytes_to_bits_le(spend.nullifier));
    if (nf.size() != 2) return false;
    const std::vector<Fr> inputs{rka.u, rka.v, cva.u, cva.v, *anchor, nf[0], nf[1]};
    return m_spend->verify(*proof, inputs);
}

bool SaplingVerifier::spend_authorisation(const tx::SaplingSpend& spend, const tx::Hash32& sighash)
{
    // Tested here as well as in spend_proof, because this static check can be called on its own.
    if (!usable_point(spend.rk)) return false;
    return sapling::redjubjub::verify(sapling::redjubjub::Base::SpendAuth, spend.rk, sighash, spend.spend_auth_sig);
}

bool SaplingVerifier::binding_signature(const tx::SaplingBundle& bundle, const tx::Hash32& sighash)
{
    // The commitments' value parts must cancel: spends of 10, outputs of 7 and a balance of 3 give
    // 10 - 7 - 3 = 0. What is left is a multiple of the randomness base alone, the only kind of
    // key for which a signer can know the secret.
    sapling::curve::Point bvk = -sapling::curve::mul_value_base(sapling::value_scalar(bundle.value_balance));
    for (const auto& s : bundle.spends) {
        const auto cv = sapling::curve::decode(s.cv);
        if (!cv) return false;
        bvk = bvk + *cv;
    }
    for (const auto& o : bundle.outputs) {
        const auto cv = sapling::curve::decode(o.cv);
        if (!cv) return false;
        bvk = bvk - *cv;
    }
    return sapling::redjubjub::verify(sapling::redjubjub::Base::Binding, sapling::curve::encode(bvk), sighash,
                                      bundle.binding_sig);
}

std::optional<std::string> SaplingVerifier::check_bundle(const tx::SaplingBundle& bundle,
                                                         const tx::Hash32& sighash) const
{
    for (const auto& spend : bundle.spends) {
        // Asked inside the loop, so a bundle with outputs only still passes on a node without a
        // Spend key.
        if (!m_spend) return "bad-txns-sapling-spend-unverifiable (the node has no Spend verifying key)";
        if (!spend_proof(spend)) return "bad-txns-sapling-spend-proof-invalid";
        if (!spend_authorisation(spend, sighash)) return "bad-txns-sapling-spend-auth-sig-invalid";
    }
    for (const auto& output : bundle.outputs)
        if (!output_proof(output)) return "bad-txns-sapling-output-proof-invalid";
    if (!binding_signature(bundle, sighash)) return "bad-txns-sapling-binding-sig-invalid";
    return std::nullopt;
}

std::optional<tx::Hash32> shielded_sighash(const tx::Transaction& t, std::span<const tx::TxOut> spent_outputs)
{
    if (t.version == 4) {
        // No input is named, since a shielded signature belongs to no transparent input;
        // spent_outputs is not used for version 4.
        auto digest = tx::signature_digest_v4(t, tx::SIGHASH_ALL, std::nullopt);
        if (!digest) return std::nullopt;
        return *digest;
    }
    if (t.version != 5) return std::nullopt;
    auto hasher = tx::SignatureHasher::create(t, spent_outputs);
    if (!hasher) return std::nullopt;
    return hasher->shielded_digest();
}

}  // namespace regtest
