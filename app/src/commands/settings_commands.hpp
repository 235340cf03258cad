#pragma once
// The settings view, a settings change, the node test and the rescan.

#include <string>

#include "app/src/display/page_records.hpp"
#include "app/src/state/app_state.hpp"
#include "app/src/state/command_result.hpp"

namespace app {

CommandResult<SettingsView> settings_get(AppState& app);
CommandResult<void> settings_set_body(const std::shared_ptr<AppState>& app, SettingsView settings);
CommandResult<std::string> node_test_body(AppState& app);
CommandResult<std::string> wallet_rescan_body(AppState& app);

}  // namespace app
