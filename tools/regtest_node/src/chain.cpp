/*
 * Holds the chain in memory as a list of blocks and, derived from it, indexes of coins,
 * nullifiers, transactions, scripts, tree states and roots. connect checks that a block follows
 * the tip, lets apply update the indexes and then appends the block. Going back has no undo step:
 * disconnect_above cuts the list and rebuild replays the rest through apply. The indexes must
 * therefore follow from m_blocks alone.
 */
#include "tools/regtest_node/src/chain.hpp"

#include <algorithm>

#include "protocol/src/transaction/block.hpp"
#include "tools/regtest_node/src/genesis.hpp"

namespace regtest {

using namespace protocol;

std::expected<BlockRecord, std::string> block_record_from_bytes(std::vector<std::uint8_t> bytes, bool load)
{
    BlockRecord record;
    auto header = tx::read_block_header(bytes);
    if (!header) return std::unexpected(header.error().message);
    record.hash = header->hash;
    record.prev_hash = header->prev_hash;
    record.time = header->time;
    record.load = load;
    const bool genesis = std::all_of(header->prev_hash.begin(), header->prev_hash.end(),
                                     [](std::uint8_t b) { return b == 0; });
    // A previous hash of all zeros marks the genesis block. Its transactions are not read into the
    // record, so its outputs never become coins.
    if (!genesis) {
        auto block = tx::read_block(bytes, chain::ConsensusBranch::Nu6);
        if (!block) return std::unexpected(block.error().message);
        for (auto& t : block->transactions) {
            auto written = tx::write_transaction(t.tx);
            if (!written) return std::unexpected(written.error().message);
            record.txs.push_back(TxRecord{std::move(t.tx), t.txid, std::move(*written)});
        }
    }
    // Moved last, as both readers above need the bytes.
    record.bytes = std::move(bytes);
    return record;
}

Chain::Chain()
{
    auto genesis = block_record_from_bytes(regtest_genesis_block(), false);
    m_blocks.push_back(std::move(*genesis));
    rebuild();
}

std::optional<std::uint32_t> Chain::height_of(const Hash32& block_hash) const
{
    const auto it = m_heights.find(block_hash);
    if (it == m_heights.end()) return std::nullopt;
    return it->second;
}

const Coin* Chain::coin(const tx::OutPoint& outpoint) const
{
    const auto it = m_coins.find(outpoint);
    return it == m_coins.end() ? nullptr : &it->second;
}

std::optional<TxPlace> Chain::find_tx(const Hash32& txid) const
{
    const auto it = m_txs.find(txid);
    if (it == m_txs.end()) return std::nullopt;
    return it->second;
}

std::vector<std::pair<std::uint32_t, Hash32>> Chain::script_txids(const std::vector<std::uint8_t>& script) const
{
    const auto it = m_scripts.find(script);
    if (it == m_scripts.end()) return {};
    return it->second.txids;
}

std::vector<std::pair<tx::OutPoint, Coin>> Chain::script_utxos(const std::vector<std::uint8_t>& script) const
{
    std::vector<std::pair<tx::OutPoint, Coin>> out;
    const auto it = m_scripts.find(script);
    if (it == m_scripts.end()) return out;
    // The script index also keeps outputs that were spent since. coin() finds no entry for those,
    // and they drop out here.
    for (const auto& outpoint : it->second.outputs)
        if (const Coin* c = coin(outpoint)) out.emplace_back(outpoint, *c);
    return out;
}

std::expected<void, std::string> Chain::apply(const BlockRecord& block, std::uint32_t height)
{
    // Work on copies of what changes, so that a failure leaves the chain as it was.
    CoinMap coins = m_coins;
    std::set<tx::Bytes32> nullifiers = m_nullifiers;
    sapling::CommitmentTree tree = m_trees.empty() ? sapling::CommitmentTree() : m_trees.back();
    std::map<std::vector<std::uint8_t>, ScriptIndex> scripts = m_scripts;
    std::map<Hash32, TxPlace> txs = m_txs;

    auto note_tx = [&](const std::vector<std::uint8_t>& script, const Hash32& txid) {
        auto& entry = scripts[script].txids;
        // Transactions are handled one after another, so comparing with the last entry is enough:
        // one that spends two coins of a script and pays change to it is listed once.
        if (entry.empty() || entry.back().second != txid) entry.emplace_back(height, txid);
    };

    for (std::size_t i = 0; i < block.txs.size(); ++i) {
        const TxRecord& r = block.txs[i];
        const tx::Transaction& t = r.tx;
        if (!t.is_coinbase()) {
            // Inputs go before the transaction's own outputs, so it can spend what an earlier
            // transaction of the same block created, but nothing it creates itself.
            for (const auto& in : t.inputs) {
                const auto it = coins.find(in.prevout);
                if (it == coins.end()) return std::unexpected("block spends a missing output");
                // Has to run before the erase, which destroys the coin holding this script.
                note_tx(it->second.out.script_pubkey, r.txid);
                coins.erase(it);
            }
        }
        if (t.sapling) {
            // The set also holds the nullifiers of earlier blocks, so a repeat across blocks fails
            // as well as one inside this block.
            for (const auto& s : t.sapling->spends)
                if (!nullifiers.insert(s.nullifier).second) return std::unexpected("block repeats a nullifier");
            for (const auto& o : t.sapling->outputs)
                if (auto ok = tree.append(o.cmu); !ok) return std::unexpected("note-commitment tree is full");
        }
        for (std::uint32_t n = 0; n < t.outputs.size(); ++n) {
            const tx::OutPoint outpoint{r.txid, n};
            coins[outpoint] = Coin{t.outputs[n], height, t.is_coinbase()};
            note_tx(t.outputs[n].script_pubkey, r.txid);
            scripts[t.outputs[n].script_pubkey].outputs.push_back(outpoint);
        }
        txs[r.txid] = TxPlace{height, i};
    }

    m_coins = std::move(coins);
    m_nullifiers = std::move(nullifiers);
    m_scripts = std::move(scripts);
    m_txs = std::move(txs);
    // Roots and trees grow by one per block, so their index is the height. The root is read before
    // the tree is moved away.
    m_roots.push_back(tree.root());
    m_anchors.insert(m_roots.back());
    m_trees.push_back(std::move(tree));
    m_heights[block.hash] = height;
    return {};
}

std::expected<void, std::string> Chain::connect(BlockRecord block)
{
    if (block.prev_hash != tip().hash) return std::unexpected("block does not follow the tip");
    // The height is taken while the old tip is still last, and a failed apply leaves the list
    // without the block.
    if (auto ok = apply(block, tip_height() + 1); !ok) return ok;
    m_blocks.push_back(std::move(block));
    return {};
}

void Chain::rebuild()
{
    // apply continues from the last tree and adds to the existing maps, so entries of removed
    // blocks would survive without this clearing.
    m_heights.clear();
    m_trees.clear();
    m_roots.clear();
    m_anchors.clear();
    m_coins.clear();
    m_nullifiers.clear();
    m_txs.clear();
    m_scripts.clear();
    for (std::uint32_t h = 0; h < m_blocks.size(); ++h) {
        // Every block here was applied once before, so this cannot fail.
        (void)apply(m_blocks[h], h);
    }
}

std::vector<BlockRecord> Chain::disconnect_above(std::uint32_t height)
{
    std::vector<BlockRecord> removed;
    if (height >= tip_height()) return removed;
    // Blocks 0 to height stay. With the tip at 5 and height 3, blocks 4 and 5 are moved out,
    // lowest first.
    removed.assign(std::make_move_iterator(m_blocks.begin() + height + 1), std::make_move_iterator(m_blocks.end()));
    // Cuts off the moved-from entries, which rebuild would otherwise replay.
    m_blocks.resize(height + 1);
    rebuild();
    return removed;
}

}  // namespace regtest
