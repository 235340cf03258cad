/*
 * Turns raw block bytes into a ParsedBlock and tests the block's transaction list against its
 * header. parse_block leaves decoding to the protocol library and compares no Merkle root itself,
 * so a caller runs the two list checks on its result. Both checks build a fresh txid list and
 * leave the block unchanged. read_compact_size stands apart and works on a position the caller
 * owns.
 */
#include "wallet/src/sapling/block_parse.hpp"

#include <algorithm>

#include "chain_protocol/src/value/txid.hpp"
#include "protocol/src/transaction/block.hpp"

namespace wallet {

namespace {

WalletError short_block()
{
    return WalletError::internal("short block");
}

// The block's txids, in its order.
std::vector<chain::Hash32> txids_of(const ParsedBlock& block)
{
    std::vector<chain::Hash32> txids;
    txids.reserve(block.txs.size());
    for (const protocol::tx::ReadTx& read : block.txs) txids.push_back(read.txid);
    return txids;
}

}  // namespace

WalletError tx_parse_error(const protocol::Error& error)
{
    return WalletError::internal("tx parse: " + error.message);
}

std::expected<std::uint64_t, WalletError> read_compact_size(ReadPosition& at)
{
    if (at.remaining() < 1) {
        at.pos = at.bytes.size();
        return std::unexpected(short_block());
    }
    const std::uint8_t first = at.bytes[at.pos];
    const std::size_t width = first == 0xFD ? 2 : first == 0xFE ? 4 : first == 0xFF ? 8 : 0;
    // Marker and payload are checked together before the position moves, so the indexed reads
    // below stay in bounds.
    if (at.remaining() < 1 + width) {
        at.pos = at.bytes.size();
        return std::unexpected(short_block());
    }
    ++at.pos;
    if (width == 0) return first;
    std::uint64_t value = 0;
    // Lowest byte first: FD 34 12 gives 0x34 | 0x12 << 8 = 0x1234. Without the cast to 64 bits,
    // the later bytes of an eight-byte count would be shifted past the width of int.
    for (std::size_t i = 0; i < width; ++i) value |= static_cast<std::uint64_t>(at.bytes[at.pos + i]) << (8 * i);
    at.pos += width;
    return value;
}

std::expected<ParsedBlock, WalletError> parse_block(std::span<const std::uint8_t> bytes)
{
    // The library's block reader checks the solution length against the bytes
    // left before reading it, reserves at most MAX_TX_RESERVE transaction
    // slots, and names its failures "short block", "tx parse: <reader's
    // text>" and "trailing bytes in block".
    auto read = protocol::tx::read_block(bytes, chain::ConsensusBranch::Nu6);
    if (!read) return std::unexpected(WalletError::internal(read.error().message));
    ParsedBlock block;
    block.hash = chain::txid_hex(read->header.hash);
    block.prev_hash = chain::txid_hex(read->header.prev_hash);
    block.merkle_root = read->header.merkle_root;
    block.time = read->header.time;
    block.txs = std::move(read->transactions);
    return block;
}

bool transactions_match_merkle_root(const ParsedBlock& block)
{
    return protocol::tx::merkle_root(txids_of(block)) == block.merkle_root;
}

bool lists_a_transaction_twice(const ParsedBlock& block)
{
    std::vector<chain::Hash32> txids = txids_of(block);
    // Sorting the copy puts equal txids side by side, so comparing neighbours finds any repeat.
    std::sort(txids.begin(), txids.end());
    return std::adjacent_find(txids.begin(), txids.end()) != txids.end();
}

}  // namespace wallet
