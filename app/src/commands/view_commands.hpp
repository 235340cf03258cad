#pragma once
// The three commands that answer from the display cache: the overview, the
// history and the raw scan counters. None of them takes the wallet slot or
// contacts the node.

#include <memory>
#include <optional>

#include "app/src/display/page_records.hpp"
#include "app/src/display/status_line.hpp"
#include "app/src/state/app_state.hpp"
#include "app/src/state/command_result.hpp"

namespace app {

// The scan-progress slot read under its lock.
ScanReading take_scan_reading(AppState& app);

// The status line of a cache copy, with the scan reading taken now.
SyncStatus overview_status(AppState& app, const ViewCache& copy);

CommandResult<WalletOverview> wallet_overview(AppState& app);
CommandResult<HistoryView> wallet_history(AppState& app);
std::optional<ScanProgressView> scan_progress(AppState& app);

}  // namespace app
