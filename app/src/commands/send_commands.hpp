#pragma once
// Send, sweep, shield and key import: the four previews, cancelling and
// confirming a preview, and importing a private key.

#include <string>

#include "app/src/display/page_records.hpp"
#include "app/src/state/app_state.hpp"
#include "app/src/state/command_result.hpp"
#include "platform/src/secret.hpp"

namespace app {

CommandResult<PreviewView> send_preview_body(AppState& app, SendRequest req);
CommandResult<void> send_cancel(AppState& app, std::string id);
CommandResult<std::string> send_confirm_body(AppState& app, std::string id);
CommandResult<PreviewView> shield_preview_body(AppState& app);
CommandResult<PreviewView> import_sweep_preview_body(AppState& app, std::string from);
CommandResult<PreviewView> import_shield_preview_body(AppState& app, std::string from);
CommandResult<std::string> import_key_body(AppState& app, platform::SecretString wif);

}  // namespace app
