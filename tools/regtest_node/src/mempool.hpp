#pragma once
// The transactions accepted but not yet mined, in the order they came, with
// what they spend and make, so that a later transaction can neither spend
// the same output or note again nor miss an output made in the pool.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "tools/regtest_node/src/chain.hpp"

namespace regtest {

struct MempoolEntry {
    TxRecord record;
    std::uint64_t fee = 0;
};

class Mempool {
public:
    const std::vector<MempoolEntry>& entries() const noexcept { return m_entries; }
    bool contains(const Hash32& txid) const;
    const MempoolEntry* find(const Hash32& txid) const;
    // The pool transaction that spends the outpoint, if any.
    std::optional<Hash32> spender(const protocol::tx::OutPoint& outpoint) const;
    bool nullifier_used(const protocol::tx::Bytes32& nullifier) const { return m_nullifiers.contains(nullifier); }
    // An output made by a pool transaction.
    const protocol::tx::TxOut* output(const protocol::tx::OutPoint& outpoint) const;

    void add(MempoolEntry entry);
    // Takes every entry out, in order.
    std::vector<MempoolEntry> take_all();

private:
    std::vector<MempoolEntry> m_entries;
    std::map<protocol::tx::OutPoint, Hash32, OutPointLess> m_spent;
    std::map<protocol::tx::OutPoint, protocol::tx::TxOut, OutPointLess> m_outputs;
    std::set<protocol::tx::Bytes32> m_nullifiers;
};

}  // namespace regtest
