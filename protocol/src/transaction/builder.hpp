#pragma once
// Building and signing transparent version 5 transactions: P2PKH inputs
// signed with ECDSA over secp256k1 (SIGHASH_ALL over the ZIP-244 digest, DER,
// low S), outputs to any script, lock time 0.

#include <cstdint>
#include <span>
#include <vector>

#include "platform/src/secret.hpp"
#include "protocol/src/ecdsa/secp256k1.hpp"
#include "protocol/src/error.hpp"
#include "protocol/src/transaction/transaction.hpp"

namespace protocol::tx {

struct SignedTransaction {
    Transaction tx;
    std::vector<std::uint8_t> bytes;
    Hash32 txid{};  // hash order; chain::txid_hex gives the display text
};

// Fills the signature scripts of a version 5 transaction whose other parts are
// final: input i is signed with keys[i] and must spend spent_outputs[i], the
// P2PKH output of that key's compressed public key. Shielded builders call
// this after their bundles are in place, since the digest covers them.
[[nodiscard]] Result<void> sign_p2pkh_inputs(const secp256k1::Context& ctx, Transaction& tx,
                                             std::span<const TxOut> spent_outputs,
                                             std::span<const platform::SecretBytes> keys);

class TransparentBuilder {
public:
    TransparentBuilder(chain::ConsensusBranch branch, std::uint32_t expiry_height);

    // An input spending a P2PKH output of `value` paid to the key's
    // compressed public key. The key is copied into wiped storage.
    [[nodiscard]] Result<void> add_p2pkh_input(const OutPoint& prevout, std::uint64_t value,
                                               std::span<const std::uint8_t> secret_key);
    [[nodiscard]] Result<void> add_output(std::span<const std::uint8_t> script_pubkey, std::uint64_t value);

    // The fee the transaction pays: inputs minus outputs; fails when the
    // outputs exceed the inputs.
    [[nodiscard]] Result<std::uint64_t> fee() const;

    // Signs every input and returns the transaction with its bytes and id.
    [[nodiscard]] Result<SignedTransaction> build() const;

    // The parts added so far, for builders that add shielded bundles and
    // then sign the inputs themselves (sign_p2pkh_inputs).
    const std::vector<TxIn>& inputs() const { return m_inputs; }
    const std::vector<TxOut>& spent_outputs() const { return m_spent; }
    const std::vector<platform::SecretBytes>& keys() const { return m_keys; }
    const std::vector<TxOut>& outputs() const { return m_outputs; }
    const secp256k1::Context& context() const { return m_ctx; }

private:
    chain::ConsensusBranch m_branch;
    std::uint32_t m_expiry_height;
    secp256k1::Context m_ctx;
    std::vector<TxIn> m_inputs;
    std::vector<TxOut> m_spent;
    std::vector<platform::SecretBytes> m_keys;
    std::vector<TxOut> m_outputs;
};

}  // namespace protocol::tx
