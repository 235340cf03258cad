#pragma once
// Version 5 transactions with a Sapling bundle: transparent P2PKH inputs and
// outputs (through tx::TransparentBuilder), Sapling spends and outputs with
// their Groth16 proofs, spend-authorisation and binding signatures.
//
// For each spend: a random rcv and alpha; cv = [v] V + [rcv] R; the note's
// nullifier; rk = ak + [alpha] G; a Spend proof against the builder's anchor;
// a signature over the shielded digest with rsk = ask + alpha, ask being the
// spend authorising key of the note's scope (external or internal).
// For each output: a note whose plaintext follows ZIP-212 at the target height
// (a random rseed, lead byte 0x02, once ZIP-212 applies; a random rcm, lead
// byte 0x01, before), cv, cmu, the ephemeral key and both ciphertexts, and an
// Output proof. A bundle with any spend or output gets at least two outputs:
// dummy outputs of value 0 to random addresses fill it up.
// Spends and outputs (padding included) are placed in a random order.
// The value balance is the spent values less the output values; the binding
// signature signs the shielded digest with bsk = sum rcv(spends) - sum rcv(outputs).
// The transaction must pay exactly the ZIP-317 conventional fee of its shape.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "chain_protocol/src/value/consensus.hpp"
#include "protocol/src/error.hpp"
#include "protocol/src/groth16/parameters.hpp"
#include "protocol/src/parallel/thread_pool.hpp"
#include "protocol/src/sapling/commitment_tree.hpp"
#include "protocol/src/sapling/keys.hpp"
#include "protocol/src/sapling/note.hpp"
#include "protocol/src/transaction/builder.hpp"
#include "protocol/src/transaction/fee.hpp"

namespace protocol::sapling_builder {

// The Groth16 parameters of both Sapling circuits.
struct ProvingParameters {
    groth16::Parameters spend;
    groth16::Parameters output;
};

// Reads the two parameter files (already checked against their digests by
// the caller) and checks that their shapes fit the Spend and Output circuits.
[[nodiscard]] Result<ProvingParameters> read_proving_parameters(std::span<const std::uint8_t> spend_file,
                                                                std::span<const std::uint8_t> output_file,
                                                                parallel::ThreadPool* pool = nullptr);

// The note plaintext form ZIP-212 asks of a sender at a target height.
sapling::Zip212 zip212_at(std::uint32_t target_height);

class Builder {
public:
    // branch: Nu5 or later; every spend must lead to `anchor`.
    Builder(chain::ConsensusBranch branch, std::uint32_t target_height, std::uint32_t expiry_height,
            const sapling::MerkleNode& anchor);

    // Transparent inputs and outputs are added here.
    tx::TransparentBuilder& transparent() { return m_transparent; }

    // Spends `note` at the position of `path`. `key` is the expanded spending
    // key of the note's scope. Fails when the path does not lead from the
    // note's commitment to the anchor.
    [[nodiscard]] Result<void> add_spend(const sapling::ExpandedSpendingKey& key, const sapling::Note& note,
                                         const sapling::MerklePath& path);
    // An output of `value` to `to`; `ovk` (none: not recoverable by the sender)
    // lets the sender recover it later.
    [[nodiscard]] Result<void> add_output(const std::optional<sapling::OutgoingViewingKey>& ovk,
                                          const sapling::PaymentAddress& to, std::uint64_t value,
                                          const sapling::Memo& memo);

    // The shape of the finished transaction, Sapling outputs padded.
    tx::TxShape shape() const;
    // Its ZIP-317 conventional fee.
    [[nodiscard]] Result<std::uint64_t> fee() const;

    // Proves, signs and serialises; the result is read back and must give
    // the same transaction. Fails unless inputs - outputs equals fee().
    [[nodiscard]] Result<tx::SignedTransaction> build(
        const ProvingParameters& params, parallel::ThreadPool& pool = parallel::ThreadPool::global()) const;

private:
    struct Spend {
        sapling::ExpandedSpendingKey key;
        sapling::Note note;
        sapling::MerklePath path;
    };
    struct Output {
        std::optional<sapling::OutgoingViewingKey> ovk;
        sapling::PaymentAddress to;
        std::uint64_t value;
        sapling::Memo memo;
    };

    chain::ConsensusBranch m_branch;
    std::uint32_t m_target_height;
    std::uint32_t m_expiry_height;
    sapling::MerkleNode m_anchor;
    tx::TransparentBuilder m_transparent;
    std::vector<Spend> m_spends;
    std::vector<Output> m_outputs;
};

}  // namespace protocol::sapling_builder
