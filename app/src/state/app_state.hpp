#pragma once
// The one shared state of the application: separately locked parts, so that
// a command that shows cached data never waits for one that signs or saves
// under the wallet slot. Built once at setup; every command and the sync
// worker hold a counted reference.
//
// Lock order (a holder of one part may take another only this way):
//   wallet slot -> display cache -> settings -> onboarding;
//   wallet slot -> scan-progress slot;
//   pass counters -> worker handle -> kick signal.
// Only the wallet slot is waited for with a time limit (try every 10 ms).

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/src/settings/settings.hpp"
#include "app/src/state/locked.hpp"
#include "app/src/state/state_records.hpp"
#include "wallet/src/sapling/scan_state.hpp"
#include "wallet/src/wallet/confirm.hpp"
#include "wallet/src/wallet/wallet.hpp"

namespace wallet {
struct Preview;
}

namespace app {

// The command's own copy of each engine preview, by preview id.
using PendingPreviews = std::map<std::string, std::shared_ptr<const wallet::Preview>>;

struct AppState {
    explicit AppState(std::filesystem::path dir, Settings loaded)
        : settings_dir(std::move(dir)), settings(std::in_place, std::move(loaded))
    {
    }

    const std::filesystem::path settings_dir;                           // never changes
    const std::shared_ptr<SyncRounds> rounds = std::make_shared<SyncRounds>();  // never replaced
    Locked<std::optional<WorkerHandle>> worker;
    Locked<std::optional<wallet::Wallet>> wallet;                // the wallet slot
    Locked<std::optional<OnboardingSetup>> onboarding;
    Locked<std::shared_ptr<wallet::ScanProgress>> scan;          // null: no wallet
    Locked<ViewCache> view;
    Locked<Settings> settings;
    Locked<PendingPreviews> previews;
    std::atomic<bool> unlocked{false};  // true exactly while the wallet slot holds a wallet
    // Where confirmations get the Sapling proving parameters: empty for this
    // machine's parameter folders. Only tests set it, before any command runs.
    wallet::ParamsLoader sapling_params_loader;
};

// Reads the settings file of the folder (the defaults when it is missing or
// does not parse) and builds the state with every other part empty. Never
// fails; creates no file or folder.
std::shared_ptr<AppState> load_app_state(std::filesystem::path settings_dir);

// The wallet file of the settings' network (VORLANE_GUI_WALLET_DIR replaces
// its folder). Holds the settings lock only while it reads the network.
std::filesystem::path wallet_file_path(AppState& app);

}  // namespace app
