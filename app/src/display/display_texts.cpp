/*
 * Turns wallet amounts, history entries and scan heights into the texts shown to the user. History
 * entries become rows one by one in their given order, through make_tx_row. The functions keep no
 * state and take no locks; the scan note works from the cache and reading handed to it.
 */
#include "app/src/display/display_texts.hpp"

#include "chain_protocol/src/value/amount.hpp"
#include "platform/src/text.hpp"

namespace app {

std::string format_amount_with_ticker(std::uint64_t zats)
{
    return chain::format_amount(zats) + " VLN";
}

// The value is converted to unsigned before it is negated, which avoids signed overflow. For -5
// the conversion gives 2^64 - 5, and 0 minus that wraps to 5.
std::string signed_amount_text(std::int64_t net)
{
    // The magnitude of the most negative value still fits in u64.
    const std::uint64_t magnitude = net < 0 ? std::uint64_t(0) - static_cast<std::uint64_t>(net)
                                            : static_cast<std::uint64_t>(net);
    const std::string sign = net > 0 ? "+" : net < 0 ? "\u2212" : "";
    return sign + chain::format_amount(magnitude);
}

std::string shorten_middle(const std::string& text)
{
    // Offsets of the code points; invalid bytes count one each.
    std::vector<std::size_t> starts;
    for (std::size_t pos = 0; pos < text.size();) {
        starts.push_back(pos);
        (void)platform::next_code_point(text, pos);
    }
    if (starts.size() <= 10) return text;
    // Cuts fall on code point starts, so no multi-byte character is split. Twelve characters
    // "abcdefghijkl" become "abcd…ijkl".
    return text.substr(0, starts[4]) + "\u2026" + text.substr(starts[starts.size() - 4]);
}

TxRow make_tx_row(const wallet::HistoryEntry& e)
{
    TxRow row;
    // The order of the cases matters: a block reward also has a positive net and would otherwise
    // be labelled as received. Recipients are looked at only when the net is zero or negative;
    // without any, the entry counts as a move between own addresses.
    if (e.coinbase) {
        row.dir = "coinbase";
        row.label = "Block reward";
        if (e.height) row.label += ", #" + format_thousands(*e.height);
    } else if (e.net > 0) {
        row.dir = "in";
        row.label = "Received";
    } else if (!e.sent_to.empty()) {
        row.dir = "out";
        row.label = "Sent to ";
        for (std::size_t i = 0; i < e.sent_to.size(); ++i) {
            if (i > 0) row.label += ", ";
            row.label += shorten_middle(e.sent_to[i]);
        }
    } else {
        row.dir = "self";
        row.label = "Moved between your addresses";
    }
    // A missing height wins over the other tags, so an unconfirmed coinbase or shielded entry is
    // shown as pending.
    row.tag = !e.height ? "Pending" : e.coinbase ? "Coinbase" : e.shielded ? "Shielded" : "Transparent";
    row.amt = signed_amount_text(e.net);
    row.time = e.time;
    row.height = e.height;
    row.confirmations = e.confirmations;
    row.txid = e.txid;
    return row;
}

std::vector<TxRow> take_tx_rows(const std::vector<wallet::HistoryEntry>& entries, std::size_t n)
{
    std::vector<TxRow> rows;
    // The smaller of the two counts is reserved, so a large n does not allocate for rows that do
    // not exist.
    rows.reserve(std::min(n, entries.size()));
    for (std::size_t i = 0; i < entries.size() && i < n; ++i) rows.push_back(make_tx_row(entries[i]));
    return rows;
}

std::vector<TxRow> all_tx_rows(const std::vector<wallet::HistoryEntry>& entries)
{
    return take_tx_rows(entries, entries.size());
}

std::vector<SubBalance> make_sub_balances(const wallet::Balances& b)
{
    return {
        {"Spendable", format_amount_with_ticker(b.spendable)},
        {"Coinbase, immature (under 100 blocks)", format_amount_with_ticker(b.immature_coinbase)},
        {"Coinbase, mature (shield before spending)", format_amount_with_ticker(b.mature_coinbase)},
        {"Pending", format_amount_with_ticker(b.pending_change)},
    };
}

std::string scan_note(const ViewCache& cache, ScanReading scan)
{
    // Without a known node tip there is nothing to compare with, so no note is given.
    if (!cache.status.node_tip) return "";
    const std::uint32_t tip = *cache.status.node_tip;
    const auto& scan_tip = cache.heights.scan_tip;
    std::optional<std::uint32_t> shown;
    // A running scan counts only if it is not beyond the tip, and the higher of the two heights is
    // shown. With tip 100, scan tip 40 and scanned 70 the note names block 70; with scanned 120 it
    // falls back to 40.
    if (scan.active && scan.scanned <= tip) shown = scan_tip && *scan_tip > scan.scanned ? *scan_tip : scan.scanned;
    else shown = scan_tip;
    if (!shown)
        return "Still scanning (node at block " + format_thousands(tip) + "). Shown: what the wallet knows so far.";
    // Both the shielded scan and the transparent height must reach the tip before the note
    // disappears.
    if (*shown >= tip && cache.heights.transparent_height >= tip) return "";
    return "Still scanning: shown as of block " + format_thousands(*shown) + " of " + format_thousands(tip) +
           ". Newer transactions appear as the scan reaches them.";
}

}  // namespace app
