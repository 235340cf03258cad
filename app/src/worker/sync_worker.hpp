#pragma once
// The "wallet-sync" worker that keeps the installed wallet in step with its
// node: passes of prepare (under the wallet slot), fetch (no lock) and apply
// (under the slot, with the display cache and the worker status refreshed),
// the kick that ends its wait early, and the wait for one fresh pass.
// install_wallet is the only way a wallet enters or leaves the wallet slot.

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>

#include "app/src/state/app_state.hpp"
#include "app/src/state/command_result.hpp"

namespace app {

inline constexpr std::chrono::seconds WORKER_PREPARE_SLOT_LIMIT{2};
inline constexpr std::chrono::seconds WORKER_APPLY_SLOT_LIMIT{1};
inline constexpr std::chrono::seconds WORKER_SCAN_BUDGET{3};
inline constexpr std::chrono::seconds WORKER_LONG_WAIT{10};
inline constexpr std::chrono::milliseconds WORKER_SHORT_WAIT{500};
inline constexpr std::chrono::seconds FRESH_PASS_LIMIT{45};

// Stops the old worker, puts the wallet (or none) into the slot within
// 60 s, hands its scan counters to the scan-progress slot, rebuilds or
// empties the display cache and starts a new worker for a wallet. Fails
// only with the busy sentence; the old wallet then stays, without a worker.
CommandResult<void> install_wallet(const std::shared_ptr<AppState>& app, std::optional<wallet::Wallet> wallet);

// A wallet that a command opened, created or restored from the wallet file
// of `network` (the settings' network when the command took the path), with
// the backup check that comes with it (none: the onboarding state is left
// as it is).
struct OpenedWallet {
    wallet::Wallet wallet;
    chain::Network network;
    std::optional<OnboardingSetup> setup;
};

// Shown when the settings switched to another network while the command
// opened its wallet.
inline constexpr std::string_view NETWORK_CHANGED_SENTENCE =
    "The network was changed while the wallet was opening, so it was closed again.";

// install_wallet for a command's wallet. Under the wallet slot: when the
// settings no longer name the wallet's network it is closed, not installed,
// and the answer is NETWORK_CHANGED_SENTENCE (what the slot held stays, with
// a worker); otherwise its setup replaces the onboarding state in the same
// step as the wallet enters the slot, so a network switch after it drops both.
CommandResult<void> install_opened_wallet(const std::shared_ptr<AppState>& app, OpenedWallet opened);

// Ends the running worker's wait early; nothing without a worker.
void kick_worker(AppState& app);

// Kicks the worker and waits until a pass that began after the call has
// ended, the limit has passed, or no worker runs.
void sync_now_and_wait(AppState& app, std::chrono::milliseconds limit);

// Called inside the handler of a pass that threw: writes its panic line and
// shows a sync problem; the worker then waits as after an error and goes on.
void record_pass_fault(AppState& app) noexcept;

// The body of the "wallet-sync" thread; returns once `stop` is set.
void worker_loop(std::shared_ptr<AppState> app, std::shared_ptr<std::atomic<bool>> stop,
                 std::shared_ptr<KickSignal> kick, std::shared_ptr<SyncRounds> rounds);

}  // namespace app
