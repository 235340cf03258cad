#pragma once
// Raw blocks: the header (with its Equihash solution, which is hashed but not
// interpreted), the transactions back to back, and the Merkle root of txids.

#include <cstdint>
#include <span>
#include <vector>

#include "protocol/src/error.hpp"
#include "protocol/src/transaction/transaction.hpp"

namespace protocol::tx {

// Version, previous hash, Merkle root, commitments, time, bits and nonce.
inline constexpr std::size_t BLOCK_HEADER_FIXED_SIZE = 140;
// At most this many transaction slots are set aside before reading them.
inline constexpr std::size_t MAX_TX_RESERVE = 10000;

struct BlockHeader {
    std::uint32_t version = 0;
    Hash32 prev_hash{};    // hash order
    Hash32 merkle_root{};  // hash order
    Bytes32 commitments{};
    std::uint32_t time = 0;
    std::uint32_t bits = 0;
    Bytes32 nonce{};
    std::size_t solution_size = 0;
    std::size_t size = 0;  // the whole header, solution included
    Hash32 hash{};         // double SHA-256 of the header, hash order
};

struct Block {
    BlockHeader header;
    std::vector<ReadTx> transactions;
};

// Reads the header from the front of a block. The solution length is a
// CompactSize in any of its forms; fails with "short block" when the bytes end
// before the header does.
[[nodiscard]] Result<BlockHeader> read_block_header(std::span<const std::uint8_t> block);

// Reads a whole block, every transaction under the given branch. Failures:
// "short block", "tx parse: " and the transaction reader's text, and
// "trailing bytes in block".
[[nodiscard]] Result<Block> read_block(std::span<const std::uint8_t> block, chain::ConsensusBranch branch);

// The Bitcoin Merkle root of txids in hash order (an odd last node is paired
// with itself); all zeros for no txids.
Hash32 merkle_root(std::span<const Hash32> txids);

}  // namespace protocol::tx
