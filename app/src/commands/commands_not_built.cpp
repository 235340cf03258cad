// The commands whose bodies are not built yet answer one sentence. Each
// definition leaves this file when its command is built.

#include "app/src/commands/lifecycle_commands.hpp"
#include "app/src/commands/send_commands.hpp"
#include "app/src/commands/settings_commands.hpp"
#include "app/src/onboarding/onboarding_commands.hpp"

namespace app {

namespace {

constexpr std::string_view NOT_BUILT = "This command is not available yet.";

std::unexpected<std::string> not_built()
{
    return std::unexpected(std::string(NOT_BUILT));
}

}  // namespace

CommandResult<AppStateView> app_state(AppState&) { return not_built(); }
CommandResult<bool> unlock_body(const std::shared_ptr<AppState>&, platform::SecretString) { return not_built(); }
CommandResult<void> lock_wallet_body(const std::shared_ptr<AppState>&) { return not_built(); }
CommandResult<void> onboard_new_body(const std::shared_ptr<AppState>&, platform::SecretString, platform::SecretString) { return not_built(); }
CommandResult<void> onboard_discard_body(const std::shared_ptr<AppState>&) { return not_built(); }
CommandResult<void> restore_wallet_body(const std::shared_ptr<AppState>&, platform::SecretString, platform::SecretString,
                                        platform::SecretString, std::optional<std::string>)
{
    return not_built();
}
CommandResult<void> restore_check_birthday(std::optional<std::string>) { return not_built(); }

CommandResult<std::vector<std::string>> onboard_reveal(AppState&) { return not_built(); }
CommandResult<std::vector<ChallengeQuestion>> onboard_challenge(AppState&) { return not_built(); }
CommandResult<bool> onboard_verify(AppState&, std::vector<Answer>) { return not_built(); }

CommandResult<PreviewView> send_preview_body(AppState&, SendRequest) { return not_built(); }
CommandResult<void> send_cancel(AppState&, std::string) { return not_built(); }
CommandResult<std::string> send_confirm_body(AppState&, std::string) { return not_built(); }
CommandResult<PreviewView> shield_preview_body(AppState&) { return not_built(); }
CommandResult<PreviewView> import_sweep_preview_body(AppState&, std::string) { return not_built(); }
CommandResult<PreviewView> import_shield_preview_body(AppState&, std::string) { return not_built(); }
CommandResult<std::string> import_key_body(AppState&, platform::SecretString) { return not_built(); }

CommandResult<SettingsView> settings_get(AppState&) { return not_built(); }
CommandResult<void> settings_set_body(const std::shared_ptr<AppState>&, SettingsView) { return not_built(); }
CommandResult<std::string> node_test_body(AppState&) { return not_built(); }
CommandResult<std::string> wallet_rescan_body(AppState&) { return not_built(); }

}  // namespace app
