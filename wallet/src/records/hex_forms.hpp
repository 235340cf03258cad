#pragma once
// The byte-string forms stored in the Sapling records (hex, either case on
// reading, lowercase on writing) and their strict decoding. A form that
// does not decode is CorruptWalletFile "sapling note <member>".

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/src/sapling/commitment_tree.hpp"
#include "protocol/src/sapling/keys.hpp"
#include "wallet/src/error.hpp"

namespace wallet {

inline constexpr std::size_t RECIPIENT_BYTES = 43;
inline constexpr std::size_t MEMO_BYTES = 512;

struct StoredRseed {
    std::uint8_t kind = 2;  // 1: randomness before ZIP-212, 2: ZIP-212 seed
    std::array<std::uint8_t, 32> bytes{};
};

[[nodiscard]] std::expected<protocol::sapling::CommitmentTree, WalletError> parse_stored_tree(
    std::string_view hex, const protocol::sapling::MerkleHashing& hashing);
[[nodiscard]] std::expected<protocol::sapling::IncrementalWitness, WalletError> parse_stored_witness(
    std::string_view hex, const protocol::sapling::MerkleHashing& hashing);
std::string stored_tree_hex(const protocol::sapling::CommitmentTree& tree);
std::string stored_witness_hex(const protocol::sapling::IncrementalWitness& witness);

// The raw 43-byte address (11-byte diversifier, 32-byte pk_d), which must
// make a valid Sapling payment address (a diversifier with a point, and a
// prime-order pk_d).
[[nodiscard]] std::expected<protocol::sapling::PaymentAddress, WalletError> parse_stored_recipient(
    std::string_view hex);

// Kind 1 or 2 and 32 bytes; kind 1 must be a canonical Jubjub scalar.
[[nodiscard]] std::expected<StoredRseed, WalletError> parse_stored_rseed(std::string_view hex);
std::string stored_rseed_hex(const StoredRseed& rseed);

// The memo field: bad hex or more than 512 bytes means no memo (none); a
// shorter form is padded with zero bytes.
std::optional<std::array<std::uint8_t, MEMO_BYTES>> parse_stored_memo(std::string_view hex);

}  // namespace wallet
