#pragma once
// Reading the raw blocks that getblock returns: the block's own hash, the
// hash of the block before it, the Merkle root of its transactions, its time
// and its transactions. Nothing else in the header is read or checked (no
// proof of work, no commitments field).

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "protocol/src/error.hpp"
#include "protocol/src/transaction/transaction.hpp"
#include "wallet/src/error.hpp"

namespace wallet {

struct ParsedBlock {
    std::string hash;       // double SHA-256 of the header, display hex
    std::string prev_hash;  // display hex
    std::array<std::uint8_t, 32> merkle_root{};  // the header's, in hash order
    std::uint32_t time = 0;
    std::vector<protocol::tx::ReadTx> txs;
};

// Every transaction of every block is read under the Nu6 branch; failures
// are Internal "short block", "tx parse: ..." or "trailing bytes in block".
[[nodiscard]] std::expected<ParsedBlock, WalletError> parse_block(std::span<const std::uint8_t> bytes);

// True when the txids of the block's transactions give the Merkle root of
// its header, so that no transaction was changed, added or left out.
bool transactions_match_merkle_root(const ParsedBlock& block);

// True when one txid is listed more than once. Repeating the last
// transactions of a list whose count is odd leaves the Merkle root as it was,
// so the root alone does not refuse such a list.
bool lists_a_transaction_twice(const ParsedBlock& block);

// A reading position over borrowed bytes.
struct ReadPosition {
    std::span<const std::uint8_t> bytes;
    std::size_t pos = 0;

    std::size_t remaining() const noexcept { return bytes.size() - pos; }
};

// A CompactSize in any of its four forms (a longer form than needed is
// accepted). A missing or cut-off count moves the position to the end of the
// bytes and gives Internal "short block".
[[nodiscard]] std::expected<std::uint64_t, WalletError> read_compact_size(ReadPosition& at);

// The transaction reader's failure as Internal "tx parse: <text>".
WalletError tx_parse_error(const protocol::Error& error);

}  // namespace wallet
