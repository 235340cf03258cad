/*
 * Converts the members of a stored Sapling note between hex text and typed values. Readers decode
 * the hex, check the length or the end of the data, and then build the value; a failure at any
 * step gives the same error for that member. The memo reader is the exception and gives an empty
 * optional instead. Writers serialize and encode, with no failure result.
 */
#include "wallet/src/records/hex_forms.hpp"

#include <algorithm>

#include "chain_protocol/src/value/txid.hpp"
#include "protocol/src/encoding/byte_reader.hpp"
#include "protocol/src/field/fs.hpp"

namespace wallet {

namespace {

// Returning unexpected instead of a full result lets one helper serve readers with different value
// types.
std::unexpected<WalletError> bad(std::string_view member)
{
    return std::unexpected(WalletError::corrupt_wallet_file("sapling note " + std::string(member)));
}

}  // namespace

std::expected<protocol::sapling::CommitmentTree, WalletError> parse_stored_tree(
    std::string_view hex, const protocol::sapling::MerkleHashing& hashing)
{
    auto bytes = chain::from_hex(hex);
    if (!bytes) return bad("tree");
    protocol::encoding::ByteReader in(*bytes);
    auto tree = protocol::sapling::CommitmentTree::read(in, hashing);
    if (!tree || in.remaining() != 0) return bad("tree");  // the form and nothing after it
    return std::move(*tree);
}

std::expected<protocol::sapling::IncrementalWitness, WalletError> parse_stored_witness(
    std::string_view hex, const protocol::sapling::MerkleHashing& hashing)
{
    auto bytes = chain::from_hex(hex);
    if (!bytes) return bad("witness");
    protocol::encoding::ByteReader in(*bytes);
    auto witness = protocol::sapling::IncrementalWitness::read(in, hashing);
    if (!witness || in.remaining() != 0) return bad("witness");  // the form and nothing after it
    return std::move(*witness);
}

std::string stored_tree_hex(const protocol::sapling::CommitmentTree& tree)
{
    return chain::to_hex(tree.serialize());
}

std::string stored_witness_hex(const protocol::sapling::IncrementalWitness& witness)
{
    return chain::to_hex(witness.serialize());
}

std::expected<protocol::sapling::PaymentAddress, WalletError> parse_stored_recipient(std::string_view hex)
{
    auto bytes = chain::from_hex(hex);
    // The length must be checked before the fixed-size span is made below, since that span would
    // otherwise reach past the end of a shorter buffer.
    if (!bytes || bytes->size() != RECIPIENT_BYTES) return bad("recipient");
    auto address = protocol::sapling::PaymentAddress::from_bytes(
        std::span<const std::uint8_t, RECIPIENT_BYTES>(bytes->data(), RECIPIENT_BYTES));
    if (!address) return bad("recipient");
    return std::move(*address);
}

std::expected<StoredRseed, WalletError> parse_stored_rseed(std::string_view hex)
{
    auto bytes = chain::from_hex(hex);
    // One kind byte and 32 bytes of data.
    if (!bytes || bytes->size() != 33) return bad("rseed");
    StoredRseed rseed;
    rseed.kind = (*bytes)[0];
    if (rseed.kind != 1 && rseed.kind != 2) return bad("rseed");
    std::copy(bytes->begin() + 1, bytes->end(), rseed.bytes.begin());
    // The decoded scalar is used only as a test, and the raw bytes are what is kept. For kind 2
    // any 32 bytes pass.
    if (rseed.kind == 1 && !protocol::Fs::from_bytes_le(rseed.bytes)) return bad("rseed");
    return rseed;
}

std::string stored_rseed_hex(const StoredRseed& rseed)
{
    // The kind goes first, as parse_stored_rseed expects. Kind 2 gives 66 hex digits starting with
    // 02.
    std::array<std::uint8_t, 33> bytes{};
    bytes[0] = rseed.kind;
    std::copy(rseed.bytes.begin(), rseed.bytes.end(), bytes.begin() + 1);
    return chain::to_hex(bytes);
}

std::optional<std::array<std::uint8_t, MEMO_BYTES>> parse_stored_memo(std::string_view hex)
{
    auto bytes = chain::from_hex(hex);
    // The size limit also keeps the copy below inside the 512-byte array.
    if (!bytes || bytes->size() > MEMO_BYTES) return std::nullopt;
    std::array<std::uint8_t, MEMO_BYTES> memo{};
    std::copy(bytes->begin(), bytes->end(), memo.begin());
    return memo;
}

}  // namespace wallet
