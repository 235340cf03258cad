#pragma once
// The checks of a Sapling bundle that a node makes before it accepts a
// transaction, on the protocol library:
//   Output:  cv and epk canonical points not of small order, cmu a canonical
//            field element, and the Groth16 proof under the Output key with
//            the inputs (cv.u, cv.v, epk.u, epk.v, cmu);
//   Spend:   cv and rk canonical points not of small order, the anchor a
//            canonical field element, the proof under the Spend key with
//            (rk.u, rk.v, cv.u, cv.v, anchor, nf packed into two elements),
//            and the RedJubjub spend-authorisation signature under rk;
//   binding: the RedJubjub binding signature under
//            bvk = sum cv(spends) - sum cv(outputs) - [value balance] V.
// Both signatures sign the transaction's shielded signature digest, which
// the caller computes (ZIP-244 for version 5, ZIP-243 for version 4).
//
// The Output key is always that of the published sapling-output.params. The
// Spend key is whatever the node was started with; without one, no spend
// can be accepted.

#include <optional>
#include <string>

#include "protocol/src/groth16/prover.hpp"
#include "protocol/src/transaction/transaction.hpp"

namespace regtest {

class SaplingVerifier {
public:
    SaplingVerifier(const protocol::groth16::VerifyingKey& output_key,
                    const std::optional<protocol::groth16::VerifyingKey>& spend_key);

    bool has_spend_key() const noexcept { return m_spend.has_value(); }

    bool output_proof(const protocol::tx::SaplingOutput& output) const;
    // False also when the node has no Spend key.
    bool spend_proof(const protocol::tx::SaplingSpend& spend) const;
    static bool spend_authorisation(const protocol::tx::SaplingSpend& spend, const protocol::tx::Hash32& sighash);
    static bool binding_signature(const protocol::tx::SaplingBundle& bundle, const protocol::tx::Hash32& sighash);

    // The first failing check of the whole bundle as a refusal reason
    // ("bad-txns-sapling-..."), none when every check holds.
    std::optional<std::string> check_bundle(const protocol::tx::SaplingBundle& bundle,
                                            const protocol::tx::Hash32& sighash) const;

private:
    protocol::groth16::PreparedVerifyingKey m_output;
    std::optional<protocol::groth16::PreparedVerifyingKey> m_spend;
};

// The digest that a transaction's Sapling signatures sign. Version 5 needs
// the outputs its transparent inputs spend (one per input, in order) when it
// has any; version 4 never does. None for other versions or missing outputs.
std::optional<protocol::tx::Hash32> shielded_sighash(const protocol::tx::Transaction& tx,
                                                     std::span<const protocol::tx::TxOut> spent_outputs);

}  // namespace regtest
