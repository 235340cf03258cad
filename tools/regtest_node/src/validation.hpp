#pragma once
// Whether a transaction may enter the mempool, checked as a node checks a
// sendrawtransaction, cheapest checks first:
//   1. it reads as a transaction of this chain's current branch (version 5 on
//      Nu6, or version 4), is not a coinbase, has inputs and outputs, no
//      Sprout or Orchard bundle, and is not already in the pool or the chain;
//   2. it is final and not expired (nor expiring within 3 blocks) at the next height;
//   3. every transparent input exists (in the chain or made by a pool
//      transaction), is not spent (also not by a pool transaction), comes
//      from a coinbase only after 100 confirmations, and spends a P2PKH
//      output with a valid ECDSA signature over its signature digest;
//   4. outputs pay standard scripts, no dust, values within MAX_MONEY;
//   5. Sapling: no nullifier twice, none spent in the chain or the pool, every
//      anchor the root after some block of the chain, and the bundle's
//      proofs and signatures hold (sapling_checks.hpp);
//   6. the balance leaves a fee of at least the ZIP-317 conventional fee and
//      at most the node's high-fee limit.
// A refusal is a JSON-RPC error with the code and message a node gives.

#include <cstdint>
#include <span>

#include "tools/regtest_node/src/chain.hpp"
#include "tools/regtest_node/src/mempool.hpp"
#include "tools/regtest_node/src/rpc_error.hpp"
#include "tools/regtest_node/src/sapling_checks.hpp"

namespace regtest {

inline constexpr std::uint32_t COINBASE_MATURITY = 100;
inline constexpr std::uint32_t EXPIRING_SOON_THRESHOLD = 3;
inline constexpr std::uint64_t DUST_THRESHOLD = 54;
// A fee above this is refused as absurdly high (a node's default maximum).
inline constexpr std::uint64_t MAX_TX_FEE = 10'000'000;

// The refusal texts of a transaction that is known already.
inline constexpr const char* ALREADY_IN_MEMPOOL = "transaction already exists in mempool";
inline constexpr const char* ALREADY_IN_CHAIN = "transaction already in block chain";

[[nodiscard]] Outcome<MempoolEntry> validate_transaction(const Chain& chain, const Mempool& pool,
                                                         const SaplingVerifier& verifier,
                                                         std::span<const std::uint8_t> bytes);

}  // namespace regtest
