/*
 * Connects the backup check to the shared state: each command locks the setup in AppState, refuses
 * when there is none, and leaves the checking to the backup challenge functions. The order is
 * reveal, challenge, verify; a passed check ends the setup and records its wallet path in the
 * saved settings.
 */
#include "app/src/onboarding/onboarding_commands.hpp"

#include <filesystem>
#include <utility>

#include "app/src/onboarding/backup_challenge.hpp"

namespace app {

namespace {

constexpr std::string_view NO_SETUP_SENTENCE = "There is no wallet setup in progress.";
constexpr std::string_view ALREADY_SHOWN_SENTENCE =
    "This recovery phrase was already shown once. Start over to create a new wallet.";

std::unexpected<std::string> no_setup()
{
    return std::unexpected(std::string(NO_SETUP_SENTENCE));
}

}  // namespace

CommandResult<std::vector<std::string>> onboard_reveal(AppState& app)
{
    const auto onboarding = app.onboarding.lock();
    if (!*onboarding) return no_setup();
    auto words = reveal_once(**onboarding);
    if (!words) return std::unexpected(std::string(ALREADY_SHOWN_SENTENCE));
    return std::move(*words);
}

CommandResult<std::vector<ChallengeQuestion>> onboard_challenge(AppState& app)
{
    const auto onboarding = app.onboarding.lock();
    if (!*onboarding) return no_setup();
    return make_challenge(**onboarding, secure_draw_below);
}

CommandResult<bool> onboard_verify(AppState& app, std::vector<Answer> answers)
{
    std::filesystem::path path;  // the check's own wallet, whatever network the settings name now
    {
        auto onboarding = app.onboarding.lock();
        if (!*onboarding) return no_setup();
        // A wrong answer is a plain false, not an error: the setup stays, but its questions are
        // spent, so onboard_challenge has to come next.
        if (!check_answers(**onboarding, answers)) return false;
        // Moved out first, because the reset destroys the setup that holds it.
        path = std::move((*onboarding)->wallet_path);
        onboarding->reset();  // the words are wiped
    }
    // Locked after the block has released the onboarding lock, so this function never holds both
    // locks at once.
    const auto settings = app.settings.lock();
    set_verified(settings->verified, path, true);
    if (auto saved = save_settings(*settings, app.settings_dir); !saved)
        return std::unexpected(std::move(saved.error()));
    return true;
}

}  // namespace app
