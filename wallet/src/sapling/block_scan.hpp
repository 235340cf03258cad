#pragma once
// Applying parsed blocks to a sync step's working set: spends of the wallet's
// notes are marked, every note commitment reaches the tree and every live
// witness, and every output is trial-decrypted with the external and then
// the internal incoming viewing key.

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>
#include <utility>

#include "chain_protocol/src/value/network.hpp"
#include "protocol/src/parallel/thread_pool.hpp"
#include "protocol/src/sapling/keys.hpp"
#include "protocol/src/sapling/note_encryption.hpp"
#include "wallet/src/error.hpp"
#include "wallet/src/rpc/client.hpp"
#include "wallet/src/sapling/block_fetch.hpp"
#include "wallet/src/sapling/block_parse.hpp"
#include "wallet/src/sapling/scan_state.hpp"

namespace wallet {

// The keys of one step, prepared once: external scope first.
struct ScanKeys {
    protocol::sapling::DiversifiableFullViewingKey key;  // the account's (external) key
    std::array<std::pair<protocol::sapling::Scope, protocol::sapling::PreparedIncomingViewingKey>, 2> ivks;
    std::array<std::pair<protocol::sapling::Scope, protocol::sapling::Bytes32>, 2> nks;  // nullifier-deriving keys

    static ScanKeys prepare(const protocol::sapling::DiversifiableFullViewingKey& external);
};

// Applies one block's transactions at the given height and then sets the
// work's height and block hash. The caller has checked that the block
// continues the work's chain. Fails with Internal "tree full", "witness
// full" or "witness".
[[nodiscard]] std::expected<void, WalletError> scan_block(ScanWork& work, const ParsedBlock& block,
                                                          std::uint32_t height, chain::Network network,
                                                          const ScanKeys& keys, std::uint64_t& new_notes);

// Trial decryption of outputs with several prepared keys (result[k][i] for
// key k and output i), under ZIP-212.
using TrialDecryption = std::function<std::vector<std::vector<std::optional<protocol::sapling::DecryptedNote>>>(
    std::span<const protocol::sapling::PreparedIncomingViewingKey* const>,
    std::span<const protocol::sapling::OutputView>)>;

// What one scan works with besides the working set.
struct ScanRun {
    chain::Network network = chain::Network::Testnet;
    const ScanKeys* keys = nullptr;
    std::uint64_t* new_notes = nullptr;
    ScanProgress* progress = nullptr;
    std::uint32_t checkpoint_threshold = 0;  // blocks at or above it are checkpointed
    SaplingState* state = nullptr;
    std::uint32_t node_tip = 0;
    std::optional<std::chrono::steady_clock::duration> budget;
    std::chrono::steady_clock::time_point start{};
    std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
    // Reads blocks, trial-decrypts outputs and hashes tree nodes side by
    // side; none: all on the scanning thread.
    protocol::parallel::ThreadPool* pool = nullptr;
    // The node, asked after a contradiction in its answers whether its chain
    // changed: for its block before a block that does not follow the one
    // scanned, for its hash of a block whose tree it stated as another's,
    // and for its tree after the last good block of a batch that breaks off
    // before its end. None: a block that does not follow, or a tree stated
    // for another block, is taken for a fork, and a batch that breaks off
    // ends the scan with Internal "z_gettreestate <h>: no node to ask".
    RpcClient* client = nullptr;
    BatchTreeCheck tree_check = BatchTreeCheck::On;
    // none: the protocol library's, in the lanes where the processor has them.
    TrialDecryption decrypt;
    // The fork that the node claimed when the previous step ended, if any.
    std::optional<ForkClaim> earlier_fork;
    // Where the fork that ends the scan is written; none: not reported.
    std::optional<ForkClaim>* fork = nullptr;
};

// Scans the batches of the channel until it ends (success), an error arrives
// or a block fails, the node's chain moved under the scan (success: the next
// step finds the fork), or the budget is spent below the node tip. A block
// must follow the block scanned before it, and its transactions must give
// its Merkle root, each txid once; otherwise the scan ends with the node's
// error (Internal "getblock <h>: does not follow block <h - 1>", "getblock
// <h>: merkle root mismatch", "getblock <h>: duplicate transaction"), after
// the blocks before it. Before anything of a batch takes effect, the tree
// after its leading blocks that pass must be the node's tree after the last
// of them; otherwise nothing of the batch is kept and the scan ends with
// Internal "tree root mismatch at <h>: node <root>", or, when the node's
// tree for the work's own last block differs from the work's too, with the
// same text followed by "; rescan from the birthday".
// A contradiction is a fork, not an error, when the node's chain no longer
// holds the block it concerns: a block that does not follow is a fork when
// the node's block before it is no longer the one scanned, a tree stated for
// another block is one when the node's block at that height is no longer
// the one given. The fork is written to the run's `fork`, claimed against
// the last block scanned. The node's earlier fork claimed again against the
// same scanned block is the node's error: the step after a claim rolls a
// chain that really moved back, so such a chain is not claimed twice
// against one block. The blocks of a batch are read and their outputs
// decrypted ahead over the run's pool; their effects come in block order
// exactly as one by one.
[[nodiscard]] std::expected<void, WalletError> scan_blocks(BlockReceiver& receiver, ScanWork& work, const ScanRun& run);

// Fetches the heights from first to the node tip on a thread of its own while
// scan_blocks runs here; the fetcher has always ended when this returns.
// Without a pool in the run, the scan gets one of a thread per processor
// that this thread may use.
[[nodiscard]] std::expected<void, WalletError> scan_with_fetcher(RpcClient& client, ScanWork& work, const ScanRun& run,
                                                                 std::uint32_t first);

}  // namespace wallet
