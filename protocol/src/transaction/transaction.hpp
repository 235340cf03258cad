#pragma once
// Zcash transactions of version 4 (Sapling era, with JoinSplits) and version 5
// (transparent, Sapling and Orchard bundles): the data, the reader and the
// writer. The reader keeps every field, so writing gives back the same bytes.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "chain_protocol/src/value/consensus.hpp"
#include "chain_protocol/src/value/txid.hpp"
#include "protocol/src/error.hpp"

namespace protocol::tx {

using Bytes32 = std::array<std::uint8_t, 32>;
using Hash32 = chain::Hash32;

inline constexpr std::uint32_t OVERWINTERED_FLAG = 0x80000000;
inline constexpr std::uint32_t V4_VERSION_GROUP_ID = 0x892F2085;
inline constexpr std::uint32_t V5_VERSION_GROUP_ID = 0x26A7270A;

inline constexpr std::size_t GROTH_PROOF_SIZE = 192;
inline constexpr std::size_t SIGNATURE_SIZE = 64;
inline constexpr std::size_t ENC_CIPHERTEXT_SIZE = 580;
inline constexpr std::size_t OUT_CIPHERTEXT_SIZE = 80;
inline constexpr std::size_t SPROUT_CIPHERTEXT_SIZE = 601;

using GrothProof = std::array<std::uint8_t, GROTH_PROOF_SIZE>;
using Signature64 = std::array<std::uint8_t, SIGNATURE_SIZE>;
using EncCiphertext = std::array<std::uint8_t, ENC_CIPHERTEXT_SIZE>;
using OutCiphertext = std::array<std::uint8_t, OUT_CIPHERTEXT_SIZE>;

struct OutPoint {
    Hash32 txid{};  // hash order, as in the transaction bytes
    std::uint32_t index = 0;

    // The null outpoint of a coinbase input.
    bool is_null() const noexcept;
    bool operator==(const OutPoint&) const = default;
};

struct TxIn {
    OutPoint prevout;
    std::vector<std::uint8_t> script_sig;
    std::uint32_t sequence = 0xFFFFFFFF;
    bool operator==(const TxIn&) const = default;
};

struct TxOut {
    std::uint64_t value = 0;  // zatoshis, at most MAX_MONEY
    std::vector<std::uint8_t> script_pubkey;
    bool operator==(const TxOut&) const = default;
};

struct SaplingSpend {
    Bytes32 cv{};
    Bytes32 anchor{};  // a version 5 transaction has one anchor shared by all its spends
    Bytes32 nullifier{};
    Bytes32 rk{};
    GrothProof proof{};
    Signature64 spend_auth_sig{};
    bool operator==(const SaplingSpend&) const = default;
};

struct SaplingOutput {
    Bytes32 cv{};
    Bytes32 cmu{};
    Bytes32 ephemeral_key{};
    EncCiphertext enc_ciphertext{};
    OutCiphertext out_ciphertext{};
    GrothProof proof{};
    bool operator==(const SaplingOutput&) const = default;
};

struct SaplingBundle {
    std::vector<SaplingSpend> spends;
    std::vector<SaplingOutput> outputs;
    std::int64_t value_balance = 0;
    Signature64 binding_sig{};
    bool operator==(const SaplingBundle&) const = default;
};

// A JoinSplit description of a version 4 transaction (Groth16 proof).
struct JoinSplit {
    std::uint64_t vpub_old = 0;
    std::uint64_t vpub_new = 0;
    Bytes32 anchor{};
    std::array<Bytes32, 2> nullifiers{};
    std::array<Bytes32, 2> commitments{};
    Bytes32 ephemeral_key{};
    Bytes32 random_seed{};
    std::array<Bytes32, 2> macs{};
    GrothProof proof{};
    std::array<std::array<std::uint8_t, SPROUT_CIPHERTEXT_SIZE>, 2> ciphertexts{};
    bool operator==(const JoinSplit&) const = default;
};

struct SproutBundle {
    std::vector<JoinSplit> joinsplits;
    Bytes32 pubkey{};
    Signature64 sig{};
    bool operator==(const SproutBundle&) const = default;
};

struct OrchardAction {
    Bytes32 cv{};
    Bytes32 nullifier{};
    Bytes32 rk{};
    Bytes32 cmx{};
    Bytes32 ephemeral_key{};
    EncCiphertext enc_ciphertext{};
    OutCiphertext out_ciphertext{};
    Signature64 spend_auth_sig{};
    bool operator==(const OrchardAction&) const = default;
};

struct OrchardBundle {
    std::vector<OrchardAction> actions;
    std::uint8_t flags = 0;
    std::int64_t value_balance = 0;
    Bytes32 anchor{};
    std::vector<std::uint8_t> proof;
    Signature64 binding_sig{};
    bool operator==(const OrchardBundle&) const = default;
};

// A transaction of version 4 or 5. A bundle is present exactly when it has
// at least one element (spend or output, JoinSplit, action); the reader keeps
// to this and the writer and digests go by the element counts.
struct Transaction {
    std::uint32_t version = 5;  // without the overwintered flag
    std::uint32_t version_group_id = V5_VERSION_GROUP_ID;
    // Version 5: the header's branch. Version 4: the branch given to the
    // reader (it is not part of the bytes but of the signature digest).
    std::uint32_t consensus_branch_id = chain::branch_id(chain::ConsensusBranch::Nu6);
    std::uint32_t lock_time = 0;
    std::uint32_t expiry_height = 0;
    std::vector<TxIn> inputs;
    std::vector<TxOut> outputs;
    std::optional<SaplingBundle> sapling;
    std::optional<SproutBundle> sprout;    // version 4 only
    std::optional<OrchardBundle> orchard;  // version 5 only

    bool has_transparent() const noexcept { return !inputs.empty() || !outputs.empty(); }
    bool is_coinbase() const noexcept { return inputs.size() == 1 && inputs[0].prevout.is_null(); }
    std::size_t sapling_spend_count() const noexcept { return sapling ? sapling->spends.size() : 0; }
    std::size_t sapling_output_count() const noexcept { return sapling ? sapling->outputs.size() : 0; }
    std::size_t joinsplit_count() const noexcept { return sprout ? sprout->joinsplits.size() : 0; }
    std::size_t orchard_action_count() const noexcept { return orchard ? orchard->actions.size() : 0; }
    bool operator==(const Transaction&) const = default;
};

// A transaction as read from bytes, with its id and the number of bytes it took.
struct ReadTx {
    Transaction tx;
    Hash32 txid{};
    std::size_t size = 0;
};

// Reads one transaction from the front of the bytes; what follows it is left
// for the caller (a block holds transactions back to back). The branch is
// recorded for a version 4 transaction; a version 5 header carries its own,
// which must be one of this chain's branches from Nu5 on. CompactSize counts
// are read strictly, as the node reads them.
[[nodiscard]] Result<ReadTx> read_transaction_prefix(std::span<const std::uint8_t> bytes, chain::ConsensusBranch branch);

// Reads exactly one transaction that fills the whole buffer.
[[nodiscard]] Result<ReadTx> read_transaction(std::span<const std::uint8_t> bytes, chain::ConsensusBranch branch);

// The transaction's bytes. Fails for a transaction that its version cannot
// express (a bundle of the other version, spends with different anchors in
// version 5, values out of range).
[[nodiscard]] Result<std::vector<std::uint8_t>> write_transaction(const Transaction& tx);

}  // namespace protocol::tx
