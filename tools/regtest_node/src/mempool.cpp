/*
 * Keeps the transactions in arrival order, with tables of what they spend and make. add() and
 * take_all() change the list and the tables together, so they agree as long as entries leave all
 * at once. add() checks no conflicts; its caller validates first.
 */
#include "tools/regtest_node/src/mempool.hpp"

#include <utility>

namespace regtest {

bool Mempool::contains(const Hash32& txid) const { return find(txid) != nullptr; }

const MempoolEntry* Mempool::find(const Hash32& txid) const
{
    // The pointer returned is valid only until add() or take_all() changes the vector.
    for (const auto& e : m_entries)
        if (e.record.txid == txid) return &e;
    return nullptr;
}

std::optional<Hash32> Mempool::spender(const protocol::tx::OutPoint& outpoint) const
{
    const auto it = m_spent.find(outpoint);
    if (it == m_spent.end()) return std::nullopt;
    return it->second;
}

const protocol::tx::TxOut* Mempool::output(const protocol::tx::OutPoint& outpoint) const
{
    const auto it = m_outputs.find(outpoint);
    return it == m_outputs.end() ? nullptr : &it->second;
}

void Mempool::add(MempoolEntry entry)
{
    // t refers into entry, so the tables are filled before entry is moved away.
    const auto& t = entry.record.tx;
    for (const auto& in : t.inputs) m_spent[in.prevout] = entry.record.txid;
    for (std::uint32_t n = 0; n < t.outputs.size(); ++n)
        m_outputs[protocol::tx::OutPoint{entry.record.txid, n}] = t.outputs[n];
    if (t.sapling)
        for (const auto& s : t.sapling->spends) m_nullifiers.insert(s.nullifier);
    m_entries.push_back(std::move(entry));
}

std::vector<MempoolEntry> Mempool::take_all()
{
    m_spent.clear();
    m_outputs.clear();
    m_nullifiers.clear();
    return std::exchange(m_entries, {});
}

}  // namespace regtest
