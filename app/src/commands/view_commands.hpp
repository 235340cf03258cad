#pragma once
// The three commands that answer from the display cache: the overview, the
// history and the raw scan counters. None of them takes the wallet slot or
// contacts the node.

#include <memory>
#include <optional>

#include "app/src/commands/command_result.hpp"
#include "app/src/commands/page_records.hpp"
#include "app/src/main/app_state.hpp"
#include "app/src/worker/status_line.hpp"

namespace app {

// The scan-progress slot read under its lock.
ScanReading take_scan_reading(AppState& app);

// The status line of a cache copy, with the scan reading taken now.
SyncStatus overview_status(AppState& app, const ViewCache& copy);

CommandResult<WalletOverview> wallet_overview(AppState& app);
CommandResult<HistoryView> wallet_history(AppState& app);
std::optional<ScanProgressView> scan_progress(AppState& app);

}  // namespace app
