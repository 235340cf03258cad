#pragma once
// Transaction ids, the authorising-data digest and the signature digests:
// version 5 by the BLAKE2b digest tree of ZIP-244, version 4 by double SHA-256
// (id) and ZIP-243 (signatures).

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "protocol/src/error.hpp"
#include "protocol/src/transaction/transaction.hpp"

namespace protocol::tx {

inline constexpr std::uint8_t SIGHASH_ALL = 0x01;
inline constexpr std::uint8_t SIGHASH_NONE = 0x02;
inline constexpr std::uint8_t SIGHASH_SINGLE = 0x03;
inline constexpr std::uint8_t SIGHASH_ANYONECANPAY = 0x80;

// The ZIP-244 id of a version 5 transaction (hash order).
Hash32 txid_v5(const Transaction& tx);

// The id of a version 4 or 5 transaction in hash order; chain::txid_hex gives
// the reversed text the node shows.
[[nodiscard]] Result<Hash32> transaction_id(const Transaction& tx);

// The ZIP-244 authorising-data digest; 32 bytes of 0xFF for version 4.
Hash32 auth_digest(const Transaction& tx);

// The ZIP-244 signature digests of one version 5 transaction. The previous
// outputs (value and script) of its transparent inputs, one per input in
// order, are needed whenever the transaction has transparent inputs.
class SignatureHasher {
public:
    [[nodiscard]] static Result<SignatureHasher> create(const Transaction& tx, std::span<const TxOut> spent_outputs);

    // The digest that signs transparent input `input` with the given hash type
    // (SIGHASH_ALL, NONE or SINGLE, optionally with ANYONECANPAY). Fails for an
    // undefined hash type, an input out of range and SIGHASH_SINGLE without an
    // output at the input's index.
    [[nodiscard]] Result<Hash32> transparent_digest(std::size_t input, std::uint8_t hash_type) const;

    // The digest that Sapling spend-authorisation and binding signatures (and
    // Orchard ones) sign. Equal to the txid without transparent inputs.
    Hash32 shielded_digest() const;

private:
    SignatureHasher(const Transaction& tx, std::span<const TxOut> spent_outputs);
    Hash32 finish(const Hash32& transparent) const;

    const Transaction* m_tx;
    std::span<const TxOut> m_spent;
    Hash32 m_header{}, m_prevouts{}, m_sequences{}, m_outputs{}, m_amounts{}, m_scripts{};
    Hash32 m_transparent_txid{}, m_sapling{}, m_orchard{};
};

// The ZIP-243 signature digest of a version 4 transaction under its recorded
// branch: for a transparent input (its index, script code and the value it
// spends), or without one for the shielded signatures.
struct V4SignedInput {
    std::size_t index = 0;
    std::span<const std::uint8_t> script_code;
    std::uint64_t value = 0;
};
[[nodiscard]] Result<Hash32> signature_digest_v4(const Transaction& tx, std::uint32_t hash_type,
                                                 const std::optional<V4SignedInput>& input);

}  // namespace protocol::tx
