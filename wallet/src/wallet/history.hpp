#pragma once
// The wallet's transaction history: one row per known transaction (mined or
// seen), plus the wallet's own sends still pending, with the change of the
// wallet's funds, the fee where it can be told, the outside recipients and
// the received text memos. Read-only; never fails.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "wallet/src/records/wallet_data.hpp"

namespace wallet {

struct Wallet;

struct HistoryEntry {
    std::optional<std::int64_t> time;  // Unix seconds
    std::optional<std::int64_t> fee;   // zatoshis; present only when known and not negative
    std::string txid;                  // display hex
    std::vector<std::string> sent_to;  // outside addresses paid from the wallet's funds
    std::vector<std::string> memos;    // received text memos, in note order
    std::optional<std::uint32_t> height;
    std::int64_t net = 0;  // received minus taken, in zatoshis
    std::uint32_t confirmations = 0;
    bool coinbase = false;
    bool shielded = false;

    bool operator==(const HistoryEntry&) const = default;
};

// What the history needs besides the records themselves.
struct HistorySources {
    std::unordered_set<std::string> own_addresses;   // the wallet's transparent addresses
    std::optional<std::uint32_t> node_tip;           // blocks of the applied node status
    std::string internal_sapling_address;            // the wallet's change address text
};

// Newest first by history_order; at most `limit` rows.
std::vector<HistoryEntry> list_history(const WalletData& data, const HistorySources& sources, std::size_t limit);
std::vector<HistoryEntry> list_history(const Wallet& wallet, std::size_t limit);

// Height descending (no height first), then time descending (rows with a
// time first), then txid ascending by bytes.
bool history_order(const HistoryEntry& a, const HistoryEntry& b);

}  // namespace wallet
