/*
 * Joins the chain, the mempool and the proof verifier under one mutex. The public operations take
 * that mutex, change the state in memory and write it out whole with save(), while the helpers
 * (mine_one, mine, returned_transactions, refill_mempool and save itself) take no lock and need
 * the caller to hold it. New blocks are made by mine_one(), and a transaction enters the pool only
 * through validate_transaction(). Without a data directory, load() and save() do nothing.
 */
#include "tools/regtest_node/src/node_state.hpp"

#include <nlohmann/json.hpp>

#include "chain_protocol/src/value/amount.hpp"
#include "chain_protocol/src/value/txid.hpp"
#include "platform/src/files.hpp"
#include "platform/src/process.hpp"
#include "tools/regtest_node/src/block_builder.hpp"
#include "tools/regtest_node/src/parameters.hpp"
#include "tools/regtest_node/src/validation.hpp"

namespace regtest {

using namespace protocol;

namespace {

constexpr std::uint32_t MAX_BLOCKS_PER_CALL = 1000;
// Counted per block, so one call may ask for up to 1000 times 5000, or five million, outputs.
constexpr std::size_t MAX_LOAD_OUTPUTS = 5000;

std::uint32_t now_seconds()
{
    // Block times have 32 bits; a later clock stays at the largest value where a plain cast would
    // wrap to a small one.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(platform::unix_seconds_now(), UINT32_MAX));
}

std::unexpected<RpcError> internal(const std::string& text) { return rpc_fail(RPC_MISC_ERROR, text); }

}  // namespace

NodeState::NodeState(std::filesystem::path output_params, SaplingVerifier verifier,
                     std::optional<std::filesystem::path> data_dir)
    : m_output_params(std::move(output_params)), m_verifier(std::move(verifier)), m_data_dir(std::move(data_dir))
{
}

// Connects the saved blocks one by one to a fresh chain, which derives coins, nullifiers and trees
// again, so only raw blocks need saving. m_chain is replaced once every block has connected; a
// failure before that leaves it as it was.
Outcome<void> NodeState::load()
{
    const std::lock_guard lock(m_mutex);
    if (!m_data_dir) return {};
    auto bytes = platform::read_whole_file(*m_data_dir / CHAIN_FILE_NAME);
    if (!bytes) {
        // A first run has no file yet and keeps the genesis chain.
        if (bytes.error().not_found) return {};
        return internal("reading the saved chain: " + bytes.error().message);
    }
    const auto doc = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (!doc.is_object() || !doc.contains("blocks") || !doc["blocks"].is_array() || doc["blocks"].empty())
        return internal("the saved chain is not readable");
    Chain chain;
    const auto& blocks = doc["blocks"];
    for (std::size_t h = 0; h < blocks.size(); ++h) {
        const auto& b = blocks[h];
        if (!b.is_object() || !b.contains("hex") || !b["hex"].is_string())
            return internal("the saved chain is not readable at block " + std::to_string(h));
        auto raw = chain::from_hex(b["hex"].get<std::string>());
        if (!raw) return internal("the saved chain has bad hex at block " + std::to_string(h));
        // Saved beside the bytes because returned_transactions() needs it after a restart to keep
        // such outputs out of the pool.
        const bool load = b.value("load", false);
        auto record = block_record_from_bytes(std::move(*raw), load);
        if (!record) return internal("saved block " + std::to_string(h) + ": " + record.error());
        // The fresh chain already holds its genesis block, so saved block 0 is compared and not
        // connected.
        if (h == 0) {
            if (record->hash != chain.tip().hash) return internal("the saved chain has another genesis block");
            continue;
        }
        if (auto ok = chain.connect(std::move(*record)); !ok)
            return internal("saved block " + std::to_string(h) + ": " + ok.error());
    }
    m_chain = std::move(chain);
    std::vector<TxRecord> pool;
    if (doc.contains("mempool") && doc["mempool"].is_array()) {
        for (const auto& hex : doc["mempool"]) {
            if (!hex.is_string()) continue;
            auto raw = chain::from_hex(hex.get<std::string>());
            // Only the bytes are filled in, since refill_mempool() validates from them. Entries
            // with bad hex are skipped and do not fail the load.
            if (raw) pool.push_back(TxRecord{{}, {}, std::move(*raw)});
        }
    }
    // Comes after the new chain is in place, because the transactions are checked against it.
    refill_mempool(std::move(pool));
    return {};
}

Outcome<void> NodeState::save() const
{
    if (!m_data_dir) return {};
    nlohmann::json blocks = nlohmann::json::array();
    // Starts at block 0, so a block's position in the array is its height, as load() expects.
    for (std::uint32_t h = 0; h <= m_chain.tip_height(); ++h) {
        const auto& b = m_chain.block(h);
        blocks.push_back({{"hex", chain::to_hex(b.bytes)}, {"load", b.load}});
    }
    nlohmann::json pool = nlohmann::json::array();
    // Keeps the pool's order, so a transaction that spends another's output still follows it when
    // load() refills the pool.
    for (const auto& e : m_mempool.entries()) pool.push_back(chain::to_hex(e.record.bytes));
    const nlohmann::json doc{{"format", "vorlane-regtest-chain"}, {"version", 1}, {"blocks", blocks}, {"mempool", pool}};
    const std::string text = doc.dump();
    const auto file = *m_data_dir / CHAIN_FILE_NAME;
    if (auto made = platform::create_parent_dirs(file); !made) return internal("saving: " + made.error().message);
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    if (auto written = platform::write_file_atomic(file, bytes); !written)
        return internal("saving: " + written.error().message);
    return {};
}

Outcome<Hash32> NodeState::submit(std::span<const std::uint8_t> bytes)
{
    const std::lock_guard lock(m_mutex);
    // Checking and adding happen under one hold of the mutex, so no other submit can take the same
    // output in between.
    auto entry = validate_transaction(m_chain, m_mempool, m_verifier, bytes);
    if (!entry) return std::unexpected(entry.error());
    // Copied before the entry is moved into the pool.
    const Hash32 txid = entry->record.txid;
    m_mempool.add(std::move(*entry));
    if (auto saved = save(); !saved) return std::unexpected(saved.error());
    return txid;
}

// Makes one block and connects it at the tip: the coinbase, the rest of extra_front, then the
// pool's transactions. When extra_front begins with a coinbase, that one is used and script is
// not; otherwise a coinbase is made that pays the subsidy and the pool's fees to script. Saving is
// left to the caller.
Outcome<Hash32> NodeState::mine_one(std::vector<TxRecord> extra_front, const std::vector<std::uint8_t>& script,
                                    bool with_mempool, bool load)
{
    const std::uint32_t height = m_chain.tip_height() + 1;
    std::vector<TxRecord> txs;
    std::vector<MempoolEntry> kept;
    std::uint64_t fees = 0;
    if (with_mempool) {
        for (auto& e : m_mempool.take_all()) {
            const auto expiry = e.record.tx.expiry_height;
            // The expiry height is the last that may hold the transaction: with 120, block 120
            // still takes it and block 121 drops it. Zero means no expiry.
            if (expiry != 0 && height > expiry) continue;  // expired: dropped
            fees += e.fee;
            txs.push_back(std::move(e.record));
        }
    }
    std::vector<TxRecord> all;
    const bool has_coinbase = !extra_front.empty() && extra_front.front().tx.is_coinbase();
    if (!has_coinbase) {
        auto coinbase = make_coinbase(height, {tx::TxOut{BLOCK_SUBSIDY + fees, script}});
        if (!coinbase) return internal("coinbase: " + coinbase.error());
        all.push_back(std::move(*coinbase));
    }
    for (auto& r : extra_front) all.push_back(std::move(r));
    for (auto& r : txs) all.push_back(std::move(r));

    auto block = assemble_block(m_chain, std::move(all), now_seconds(), load);
    if (!block) return internal("block: " + block.error());
    // Read before the block is moved into the chain.
    const Hash32 hash = block->hash;
    if (auto ok = m_chain.connect(std::move(*block)); !ok) return internal("block: " + ok.error());
    return hash;
}

Outcome<std::vector<Hash32>> NodeState::mine(std::uint32_t count, const std::vector<std::uint8_t>& script,
                                             bool with_mempool)
{
    std::vector<Hash32> hashes;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Only the first block takes the pool's transactions. It empties the pool, and the mutex
        // held by the caller keeps new ones out, so the later blocks hold just a coinbase.
        auto hash = mine_one({}, script, with_mempool && i == 0, false);
        if (!hash) return std::unexpected(hash.error());
        hashes.push_back(*hash);
    }
    return hashes;
}

Outcome<std::vector<Hash32>> NodeState::generate(std::uint32_t count, const std::vector<std::uint8_t>& script)
{
    if (count > MAX_BLOCKS_PER_CALL) return rpc_fail(RPC_INVALID_PARAMETER, "too many blocks at once");
    const std::lock_guard lock(m_mutex);
    auto hashes = mine(count, script, true);
    // Saves before looking at the result, because blocks mined ahead of a failure stay in the
    // chain.
    if (auto saved = save(); !saved) return std::unexpected(saved.error());
    return hashes;
}

Outcome<SaplingPayment> NodeState::pay_sapling(const sapling::PaymentAddress& to, std::uint64_t value,
                                               const sapling::Memo& memo)
{
    if (value == 0 || value > chain::MAX_MONEY) return rpc_fail(RPC_INVALID_PARAMETER, "Invalid amount");
    // Needs none of the guarded state, so it is done before taking the mutex.
    auto params = output_parameters(m_output_params);
    if (!params) return internal(params.error());
    const std::lock_guard lock(m_mutex);
    // mine_one() works out the same height again; holding the mutex across both keeps the coinbase
    // and its block in step.
    const std::uint32_t height = m_chain.tip_height() + 1;
    auto coinbase = make_shielded_coinbase(height, **params, to, value, memo);
    if (!coinbase) return internal("coinbase: " + coinbase.error());
    const Hash32 txid = coinbase->txid;
    std::vector<TxRecord> front;
    front.push_back(std::move(*coinbase));
    auto hash = mine_one(std::move(front), unowned_script(), true, false);
    if (!hash) return std::unexpected(hash.error());
    if (auto saved = save(); !saved) return std::unexpected(saved.error());
    return SaplingPayment{txid, *hash};
}

Outcome<std::vector<Hash32>> NodeState::mine_load_blocks(std::uint32_t count, std::size_t outputs)
{
    if (count > MAX_BLOCKS_PER_CALL || outputs > MAX_LOAD_OUTPUTS)
        return rpc_fail(RPC_INVALID_PARAMETER, "too many blocks or outputs at once");
    const std::lock_guard lock(m_mutex);
    std::vector<Hash32> hashes;
    for (std::uint32_t i = 0; i < count; ++i) {
        auto coinbase = make_coinbase(m_chain.tip_height() + 1, {tx::TxOut{BLOCK_SUBSIDY, unowned_script()}});
        if (!coinbase) return internal("coinbase: " + coinbase.error());
        auto foreign = make_foreign_outputs(outputs);
        if (!foreign) return internal("load: " + foreign.error());
        std::vector<TxRecord> front;
        // The coinbase must come first, as mine_one() looks only at the front entry to decide
        // whether to make its own.
        front.push_back(std::move(*coinbase));
        front.push_back(std::move(*foreign));
        // Leaves the pool untouched and marks the block as load.
        auto hash = mine_one(std::move(front), unowned_script(), false, true);
        if (!hash) return std::unexpected(hash.error());
        hashes.push_back(*hash);
    }
    if (auto saved = save(); !saved) return std::unexpected(saved.error());
    return hashes;
}

// Collects the transactions of the removed blocks, lowest block first, and then empties the pool
// behind them. In this order a transaction comes after those whose outputs it spends, which
// refill_mempool() needs.
std::vector<TxRecord> NodeState::returned_transactions(const std::vector<BlockRecord>& removed)
{
    std::vector<TxRecord> txs;
    for (const auto& b : removed) {
        if (b.load) continue;  // foreign outputs were never valid transactions
        // A coinbase belongs to its own block and cannot wait in the pool.
        for (const auto& r : b.txs)
            if (!r.tx.is_coinbase()) txs.push_back(r);
    }
    for (auto& e : m_mempool.take_all()) txs.push_back(std::move(e.record));
    return txs;
}

// Validates each transaction against the chain and the pool as filled so far, so one that spends
// another's output must come later in the list. Those that fail are dropped.
void NodeState::refill_mempool(std::vector<TxRecord> txs)
{
    m_mempool.take_all();
    for (const auto& r : txs) {
        auto entry = validate_transaction(m_chain, m_mempool, m_verifier, r.bytes);
        if (entry) m_mempool.add(std::move(*entry));
    }
}

Outcome<void> NodeState::invalidate(const Hash32& block_hash)
{
    const std::lock_guard lock(m_mutex);
    const auto height = m_chain.height_of(block_hash);
    if (!height) return rpc_fail(RPC_INVALID_ADDRESS_OR_KEY, "Block not found");
    if (*height == 0) return rpc_fail(RPC_INVALID_PARAMETER, "the genesis block cannot be invalidated");
    // Keeps the parent as the new tip: invalidating block 5 leaves 4. The height is at least 1
    // here, so the subtraction cannot wrap.
    const auto removed = m_chain.disconnect_above(*height - 1);
    refill_mempool(returned_transactions(removed));
    return save();
}

Outcome<std::vector<Hash32>> NodeState::reorganise(std::uint32_t depth, std::uint32_t count,
                                                   const std::vector<std::uint8_t>& script, bool include_mempool)
{
    if (count > MAX_BLOCKS_PER_CALL) return rpc_fail(RPC_INVALID_PARAMETER, "too many blocks at once");
    const std::lock_guard lock(m_mutex);
    // This range keeps the subtraction below from wrapping and the genesis block in place: with
    // the tip at 10, depth 3 removes blocks 8 to 10, and depth 10 leaves only block 0.
    if (depth == 0 || depth > m_chain.tip_height())
        return rpc_fail(RPC_INVALID_PARAMETER, "depth must be between 1 and the tip height");
    const auto removed = m_chain.disconnect_above(m_chain.tip_height() - depth);
    refill_mempool(returned_transactions(removed));
    // Without include_mempool the returned transactions stay in the pool and the new blocks hold
    // only their coinbases.
    auto hashes = mine(count, script, include_mempool);
    if (!hashes) return hashes;
    if (auto saved = save(); !saved) return std::unexpected(saved.error());
    return hashes;
}

}  // namespace regtest
