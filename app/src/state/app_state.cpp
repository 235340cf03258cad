/*
 * Loads the settings into a new shared state and picks the wallet file by the network they name.
 */
#include "app/src/state/app_state.hpp"

namespace app {

std::shared_ptr<AppState> load_app_state(std::filesystem::path settings_dir)
{
    // Runs before the folder path is moved into the state.
    Settings loaded = load_settings(settings_dir);
    return std::make_shared<AppState>(std::move(settings_dir), std::move(loaded));
}

std::filesystem::path wallet_file_path(AppState& app)
{
    const chain::Network network = app.settings.lock()->network;
    return wallet_path_for(network);
}

}  // namespace app
