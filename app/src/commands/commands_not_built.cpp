// The commands whose bodies are not built yet answer one sentence. Each
// definition leaves this file when its command is built.

#include "app/src/commands/send_commands.hpp"
#include "app/src/commands/settings_commands.hpp"

namespace app {

namespace {

constexpr std::string_view NOT_BUILT = "This command is not available yet.";

// Gives a bare std::unexpected, which converts to a CommandResult of any type, so one helper
// serves the void, string and record results below.
std::unexpected<std::string> not_built()
{
    return std::unexpected(std::string(NOT_BUILT));
}

}  // namespace

// The table's frame reads the arguments before it calls these, so a missing or ill-typed one still
// gets its own message. A built version must replace the definition here, since two definitions of
// one function do not link.
CommandResult<PreviewView> send_preview_body(AppState&, SendRequest) { return not_built(); }
CommandResult<void> send_cancel(AppState&, std::string) { return not_built(); }
CommandResult<std::string> send_confirm_body(AppState&, std::string) { return not_built(); }
CommandResult<PreviewView> shield_preview_body(AppState&) { return not_built(); }
CommandResult<PreviewView> import_sweep_preview_body(AppState&, std::string) { return not_built(); }
CommandResult<PreviewView> import_shield_preview_body(AppState&, std::string) { return not_built(); }
CommandResult<std::string> import_key_body(AppState&, platform::SecretString) { return not_built(); }

CommandResult<SettingsView> settings_get(AppState&) { return not_built(); }
// In the regtest program a request for another network is refused before this is reached.
CommandResult<void> settings_set_body(const std::shared_ptr<AppState>&, SettingsView) { return not_built(); }
CommandResult<std::string> node_test_body(AppState&) { return not_built(); }
CommandResult<std::string> wallet_rescan_body(AppState&) { return not_built(); }

}  // namespace app
