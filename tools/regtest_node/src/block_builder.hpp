#pragma once
// Making the node's own blocks: version 5 coinbase transactions on this
// chain's branch (the height pushed first in the input script, as BIP-34
// asks, and the expiry height equal to the block height), shielded coinbase
// outputs with a real Output proof, transactions of foreign Sapling outputs
// for load, and the block around them: version 4 header, previous hash,
// Merkle root of the txids, the Sapling root after the block in the
// commitments field, time, the regression-test bits, a nonce and a 36-byte
// solution that is not checked (this node does no proof of work).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "protocol/src/groth16/parameters.hpp"
#include "protocol/src/sapling/keys.hpp"
#include "protocol/src/sapling/note_plaintext.hpp"
#include "tools/regtest_node/src/chain.hpp"

namespace regtest {

// The block reward of this node, in zatoshis.
inline constexpr std::uint64_t BLOCK_SUBSIDY = 625'000'000;

// A coinbase at `height` with the given transparent outputs.
[[nodiscard]] std::expected<TxRecord, std::string> make_coinbase(std::uint32_t height,
                                                                  std::vector<protocol::tx::TxOut> outputs);

// A coinbase at `height` whose one Sapling output pays `value` with `memo` to
// `to`, proved under the Output parameters; its out-ciphertext is sealed
// under the all-zero outgoing viewing key, as shielded coinbase outputs must be.
[[nodiscard]] std::expected<TxRecord, std::string> make_shielded_coinbase(
    std::uint32_t height, const protocol::groth16::Parameters& output_params,
    const protocol::sapling::PaymentAddress& to, std::uint64_t value, const protocol::sapling::Memo& memo);

// A transaction of `count` Sapling outputs to nobody, with random
// ciphertexts, proofs and signature: for load only, never valid.
[[nodiscard]] std::expected<TxRecord, std::string> make_foreign_outputs(std::size_t count);

// The block on top of the chain's tip holding these transactions (coinbase
// first), dated max(tip time + 1, now).
[[nodiscard]] std::expected<BlockRecord, std::string> assemble_block(const Chain& chain, std::vector<TxRecord> txs,
                                                                     std::uint32_t now, bool load = false);

// The script of an address nobody holds (a P2PKH of twenty zero bytes).
std::vector<std::uint8_t> unowned_script();

}  // namespace regtest
