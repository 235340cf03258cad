/*
 * Parses a raw block from front to back and folds txids into a Merkle root. The header goes first
 * because its measured size is where the transaction count starts. From there read_block steps by
 * the size that each parsed transaction reports, and the last one must end exactly where the bytes
 * do.
 */
#include "protocol/src/transaction/block.hpp"

#include <algorithm>
#include <cstring>

#include "protocol/src/hash/sha2.hpp"
#include "protocol/src/transaction/bytes.hpp"

namespace protocol::tx {

Result<BlockHeader> read_block_header(std::span<const std::uint8_t> block)
{
    if (block.size() < BLOCK_HEADER_FIXED_SIZE) return fail("short block");
    ByteReader r(block);
    BlockHeader h;
    h.version = r.u32();
    r.read(h.prev_hash);
    r.read(h.merkle_root);
    r.read(h.commitments);
    h.time = r.u32();
    h.bits = r.u32();
    r.read(h.nonce);
    const std::uint64_t n = r.compact_size(CompactSize::Lenient);
    // The length is checked against the bytes left before anything is read.
    if (r.failed() || n > r.remaining()) return fail("short block");
    // Steps over the solution without keeping it, so that position() then gives the end of the
    // header.
    r.take(static_cast<std::size_t>(n));
    h.solution_size = static_cast<std::size_t>(n);
    h.size = r.position();
    h.hash = hash::sha256d(block.first(h.size));
    return h;
}

Result<Block> read_block(std::span<const std::uint8_t> bytes, chain::ConsensusBranch branch)
{
    auto header = read_block_header(bytes);
    if (!header) return std::unexpected(header.error());
    Block block;
    block.header = *header;
    ByteReader r(bytes.subspan(header->size));
    const std::uint64_t count = r.compact_size(CompactSize::Lenient);
    if (r.failed()) return fail("short block");
    // The count comes from the data, so the cap bounds the memory set aside; a longer list still
    // fits, as the vector grows.
    block.transactions.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, MAX_TX_RESERVE)));
    std::size_t pos = header->size + r.position();
    for (std::uint64_t i = 0; i < count; ++i) {
        auto tx = read_transaction_prefix(bytes.subspan(pos), branch);
        if (!tx) return fail("tx parse: " + tx.error().message);
        pos += tx->size;
        block.transactions.push_back(std::move(*tx));
    }
    if (pos != bytes.size()) return fail("trailing bytes in block");
    return block;
}

Hash32 merkle_root(std::span<const Hash32> txids)
{
    if (txids.empty()) return Hash32{};
    std::vector<Hash32> level(txids.begin(), txids.end());
    std::array<std::uint8_t, 64> pair{};
    while (level.size() > 1) {
        // Three txids A B C become A B C C, then H(AB) H(CC), then the root. Writing level[i] in
        // place is harmless because entries 2i and 2i+1 are already copied into pair.
        if (level.size() % 2) level.push_back(level.back());
        for (std::size_t i = 0; i < level.size() / 2; ++i) {
            std::memcpy(pair.data(), level[2 * i].data(), 32);
            std::memcpy(pair.data() + 32, level[2 * i + 1].data(), 32);
            level[i] = hash::sha256d(pair);
        }
        level.resize(level.size() / 2);
    }
    return level[0];
}

}  // namespace protocol::tx
