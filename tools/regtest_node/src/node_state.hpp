#pragma once
// The node's state behind one mutex: the chain, the mempool and the Sapling
// verifier, with every operation that changes them (accepting a transaction,
// mining, paying a Sapling address, load blocks, invalidating blocks,
// replacing the newest blocks by a competing branch) and the saved copy in
// the data folder, written after every change and read at start.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "protocol/src/groth16/parameters.hpp"
#include "protocol/src/sapling/keys.hpp"
#include "protocol/src/sapling/note_plaintext.hpp"
#include "tools/regtest_node/src/chain.hpp"
#include "tools/regtest_node/src/mempool.hpp"
#include "tools/regtest_node/src/rpc_error.hpp"
#include "tools/regtest_node/src/sapling_checks.hpp"

namespace regtest {

// The saved chain's file inside the data folder.
inline constexpr const char* CHAIN_FILE_NAME = "chain.json";

struct SaplingPayment {
    Hash32 txid{};
    Hash32 block_hash{};
};

class NodeState {
public:
    // output_params: the published Output parameter file (proving the
    // node's shielded coinbase outputs); verifier: the keys transactions
    // are checked under.
    NodeState(std::filesystem::path output_params, SaplingVerifier verifier,
              std::optional<std::filesystem::path> data_dir);

    // Reads the saved chain when the data folder holds one: every block
    // must follow the one before; the saved mempool is checked again.
    [[nodiscard]] Outcome<void> load();

    // sendrawtransaction: the txid once accepted into the mempool.
    [[nodiscard]] Outcome<Hash32> submit(std::span<const std::uint8_t> bytes);

    // Mines `count` blocks on the tip, the first with the mempool, each
    // coinbase paying the subsidy and the fees to `script`.
    [[nodiscard]] Outcome<std::vector<Hash32>> generate(std::uint32_t count, const std::vector<std::uint8_t>& script);

    // Mines one block whose coinbase pays `value` to the Sapling address,
    // with a real Output proof and the memo; the mempool goes in too.
    [[nodiscard]] Outcome<SaplingPayment> pay_sapling(const protocol::sapling::PaymentAddress& to, std::uint64_t value,
                                                      const protocol::sapling::Memo& memo);

    // Mines `count` blocks, each with one transaction of `outputs` foreign
    // Sapling outputs (no valid proofs; marked as load blocks).
    [[nodiscard]] Outcome<std::vector<Hash32>> mine_load_blocks(std::uint32_t count, std::size_t outputs);

    // Takes the block and every block above it off the chain; their
    // transactions go back to the mempool when they are still valid.
    [[nodiscard]] Outcome<void> invalidate(const Hash32& block_hash);

    // Takes the newest `depth` blocks off and mines `count` new ones in their
    // place; with include_mempool false the new branch leaves the returned
    // transactions in the mempool.
    [[nodiscard]] Outcome<std::vector<Hash32>> reorganise(std::uint32_t depth, std::uint32_t count,
                                                          const std::vector<std::uint8_t>& script,
                                                          bool include_mempool);

    // Runs f on the chain and mempool under the lock.
    template <class F>
    auto read(F&& f) const
    {
        const std::lock_guard lock(m_mutex);
        return f(m_chain, m_mempool);
    }

    const SaplingVerifier& verifier() const noexcept { return m_verifier; }

private:
    // All with the lock held.
    Outcome<Hash32> mine_one(std::vector<TxRecord> extra_front, const std::vector<std::uint8_t>& script,
                             bool with_mempool, bool load);
    Outcome<std::vector<Hash32>> mine(std::uint32_t count, const std::vector<std::uint8_t>& script,
                                      bool with_mempool);
    // Validates the transactions again, in order, into a fresh mempool.
    void refill_mempool(std::vector<TxRecord> txs);
    std::vector<TxRecord> returned_transactions(const std::vector<BlockRecord>& removed);
    Outcome<void> save() const;

    mutable std::mutex m_mutex;
    std::filesystem::path m_output_params;
    SaplingVerifier m_verifier;
    std::optional<std::filesystem::path> m_data_dir;
    Chain m_chain;
    Mempool m_mempool;
};

}  // namespace regtest
