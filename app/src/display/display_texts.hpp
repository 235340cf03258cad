#pragma once
// Display texts of the overview and the history: amounts with the ticker,
// signed row amounts, row labels and tags, shortened addresses, the four
// balance rows and the scan note.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/src/display/status_line.hpp"
#include "app/src/state/state_records.hpp"
#include "wallet/src/wallet/balances.hpp"
#include "wallet/src/wallet/history.hpp"

namespace app {

struct SubBalance {
    std::string label;
    std::string value;

    bool operator==(const SubBalance&) const = default;
};

struct TxRow {
    std::string dir;  // "in", "out", "self" or "coinbase"
    std::string label;
    std::string tag;
    std::string amt;
    std::optional<std::int64_t> time;
    std::optional<std::uint32_t> height;
    std::uint32_t confirmations = 0;
    std::string txid;

    bool operator==(const TxRow&) const = default;
};

// "1.50000000 VLN"
std::string format_amount_with_ticker(std::uint64_t zats);
// "+1.00000000", "−0.00010000" (U+2212), "0.00000000"
std::string signed_amount_text(std::int64_t net);
// Up to 10 characters unchanged; longer: first 4, "…", last 4.
std::string shorten_middle(const std::string& text);

TxRow make_tx_row(const wallet::HistoryEntry& entry);
std::vector<TxRow> take_tx_rows(const std::vector<wallet::HistoryEntry>& entries, std::size_t n);
std::vector<TxRow> all_tx_rows(const std::vector<wallet::HistoryEntry>& entries);

// Spendable, immature coinbase, mature coinbase, pending: always four rows.
std::vector<SubBalance> make_sub_balances(const wallet::Balances& balances);

// The remark while the wallet scan is behind the node; "" otherwise.
std::string scan_note(const ViewCache& cache, ScanReading scan);

}  // namespace app
