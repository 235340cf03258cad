#pragma once
// The process's life: start-up in its fixed order, the hand-over to the
// web-view shell, the setup step that builds the shared state, and the exit
// codes (0 when the window closes; 1 after a start-up message box; 101
// after a panic on the main thread or while the context is built).

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "app/src/context/asset_table.hpp"
#include "app/src/webkit/ipc_bridge.hpp"
#include "app/src/webkit/webkit_shell.hpp"

namespace app {

struct AppState;

inline constexpr std::string_view MESSAGE_BOX_TITLE = "Vorlane Wallet";
inline constexpr std::size_t CONTEXT_THREAD_STACK = 8 * 1024 * 1024;

// The setup step: resolves the settings folder and loads the shared state.
// Throws with the shell's text when the folder cannot be named.
std::shared_ptr<AppState> setup_app();

// "start v0.2.1 (linux x86_64)": the operating system and the processor the
// program was compiled for.
std::string start_line();

// The whole program: returns only its exit code when there is no event loop
// to run (which does not happen); otherwise the process ends inside.
// `setup` replaces setup_app only in test programs.
int app_main(CommandLookup commands, const AssetTable& assets, Automation automation = Automation::Refused,
             SetupStep setup = &setup_app);

// Builds the context and the shell and runs the loop; returns only the
// shell's error when it could not be built.
std::string run_app(CommandLookup commands, const AssetTable& assets, Automation automation = Automation::Refused,
                    SetupStep setup = &setup_app);

// The settings folder: VORLANE_GUI_CONFIG_DIR unless unset or empty, else
// the configuration folder with the application identifier. The shell's
// text when neither is known.
std::expected<std::filesystem::path, std::string> settings_folder();

}  // namespace app
