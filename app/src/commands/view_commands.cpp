/*
 * Answers the overview, history and scan-progress requests from shared state in memory. The two
 * wallet views first check the unlocked flag, then take a private copy of the display cache and
 * format from that copy, so the cache lock is not held while texts are built. The scan slot is
 * locked separately, after the cache lock is released. The progress request skips the unlocked
 * check and reads the scan slot alone.
 */
#include "app/src/commands/view_commands.hpp"

#include "app/src/state/user_message.hpp"

namespace app {

namespace {

constexpr std::size_t ACTIVITY_ROWS = 5;
constexpr std::string_view NO_AMOUNT = "\u2014";

ViewCache copy_of_cache(AppState& app)
{
    // The copy is made before the temporary lock goes away at the end of this statement, so a
    // refresh cannot change it halfway.
    return *app.view.lock();
}

// Unsigned subtraction that stops at zero: 3 minus 5 gives 0 here, where plain u64 arithmetic
// would wrap to a huge amount.
std::uint64_t minus_or_zero(std::uint64_t a, std::uint64_t b)
{
    return a > b ? a - b : 0;
}

}  // namespace

ScanReading take_scan_reading(AppState& app)
{
    const auto slot = app.scan.lock();
    if (!*slot) return {};
    // The lock stays held while the counter is read, so the slot cannot be emptied in between. A
    // count of 0 is reported as inactive, just like an empty slot.
    const std::uint32_t scanned = (*slot)->load_scanned();
    return ScanReading{scanned != 0, scanned};
}

SyncStatus overview_status(AppState& app, const ViewCache& copy)
{
    // Without a node configuration or a wallet network in the cache, the line is worded for an own
    // node on testnet.
    const wallet::RpcMode mode = copy.node_config ? copy.node_config->mode : wallet::RpcMode::OwnNode;
    const chain::Network network = copy.wallet_network.value_or(chain::Network::Testnet);
    return sync_status_line(mode, network, copy.status, copy.heights, take_scan_reading(app));
}

CommandResult<WalletOverview> wallet_overview(AppState& app)
{
    if (!app.unlocked.load()) return std::unexpected(std::string(LOCKED_SENTENCE));
    const ViewCache copy = copy_of_cache(app);
    WalletOverview o;
    o.sync = overview_status(app, copy);
    o.scan_note = scan_note(copy, take_scan_reading(app));
    // Balances are shown once a scan tip or a non-zero transparent height exists. Before that a
    // dash appears, because a zero would read as a real balance.
    if (copy.balances && (copy.heights.scan_tip || copy.heights.transparent_height != 0)) {
        const wallet::Balances& b = *copy.balances;
        o.total = format_amount_with_ticker(b.total);
        // What remains after both shielded parts is transparent. With total 10, shielded 7 and
        // pending shielded change 5 the steps give 3, then 0.
        o.transparent = format_amount_with_ticker(minus_or_zero(minus_or_zero(b.total, b.shielded), b.pending_shielded_change));
        o.spendable = format_amount_with_ticker(b.spendable);
        o.sub = make_sub_balances(b);
        o.shielded = format_amount_with_ticker(b.shielded);
        if (b.pending_shielded_change != 0)
            o.shielded_note = format_amount_with_ticker(b.pending_shielded_change) + " pending";
        o.shieldable = b.spendable != 0 || b.mature_coinbase != 0;
    } else {
        o.total = o.transparent = o.spendable = o.shielded = std::string(NO_AMOUNT);
    }
    o.network = copy.wallet_network;
    o.activity = take_tx_rows(copy.history_entries, ACTIVITY_ROWS);
    if (copy.node_config) o.mode = copy.node_config->mode;
    return o;
}

CommandResult<HistoryView> wallet_history(AppState& app)
{
    if (!app.unlocked.load()) return std::unexpected(std::string(LOCKED_SENTENCE));
    const ViewCache copy = copy_of_cache(app);
    HistoryView h;
    h.rows = all_tx_rows(copy.history_entries);
    h.note = scan_note(copy, take_scan_reading(app));
    return h;
}

std::optional<ScanProgressView> scan_progress(AppState& app)
{
    const auto slot = app.scan.lock();
    if (!*slot) return std::nullopt;
    // The two counters are loaded one after the other, so they need not belong to the same instant
    // of a running scan.
    return ScanProgressView{(*slot)->load_scanned(), (*slot)->load_target()};
}

}  // namespace app
