#include "app/src/worker/sync_worker.hpp"

#include <algorithm>
#include <system_error>
#include <thread>

#include "app/src/log/panic.hpp"
#include "app/src/state/user_message.hpp"
#include "app/src/state/view_refresh.hpp"
#include "app/src/state/wallet_slot.hpp"
#include "app/src/worker/worker_status.hpp"
#include "wallet/src/wallet/sync.hpp"

namespace app {

namespace {

using Clock = std::chrono::steady_clock;

enum class PassWait { None, Long, Short };

// Shown when a pass failed in an unforeseen way (its panic line is in the log).
constexpr std::string_view PASS_FAULT_TEXT = "internal error: the sync pass failed unexpectedly";

std::chrono::milliseconds ceil_ms(Clock::duration d)
{
    return std::chrono::ceil<std::chrono::milliseconds>(d);
}

// Sets the kick and wakes every waiter.
void kick(KickSignal& signal)
{
    {
        std::lock_guard guard(signal.mutex);
        signal.kicked = true;
    }
    signal.changed.notify_all();
}

// Steps 2 to 7 of a pass: prepare under the slot, fetch without a lock,
// apply under the slot with the cache and the status.
PassWait run_pass(AppState& app, const std::atomic<bool>& stop, std::optional<TipReference>& tip_reference)
{
    std::optional<wallet::SyncPlan> plan;
    {
        auto held = acquire_wallet(app.wallet, WORKER_PREPARE_SLOT_LIMIT);
        if (!held) return PassWait::Short;
        std::optional<wallet::Wallet>& slot = **held;
        if (!slot) return PassWait::Short;
        auto prepared = wallet::prepare_sync(*slot);
        if (!prepared) {
            app.view.lock()->status.problem = user_message(prepared.error());
            return PassWait::Long;
        }
        plan = std::move(*prepared);
    }

    wallet::SyncFetch fetch = wallet::fetch_sync_data(std::move(*plan), WORKER_SCAN_BUDGET);

    for (;;) {
        if (stop) return PassWait::Short;
        auto held = acquire_wallet(app.wallet, WORKER_APPLY_SLOT_LIMIT);
        if (!held) continue;
        if (stop) return PassWait::Short;
        std::optional<wallet::Wallet>& slot = **held;
        if (!slot) return PassWait::Short;

        auto outcome = wallet::apply_sync_results(*slot, std::move(fetch));
        auto view = app.view.lock();
        refresh_view_cache(*view, *slot);
        WorkerStatus status = view->status;
        status.starting = false;
        take_node_facts(status, slot->node);
        PassWait wait = PassWait::Long;
        if (outcome) {
            note_synced(status, outcome->node_tip, tip_reference, Clock::now());
            // Only a pass that got somewhere is followed at once: one that
            // left the scan where it was would only repeat itself.
            wait = outcome->blocks_remain() && outcome->progressed ? PassWait::None : PassWait::Long;
        } else {
            note_sync_error(status, outcome.error());
        }
        view->status = std::move(status);
        return wait;
    }
}

void wait_between_passes(KickSignal& signal, const std::atomic<bool>& stop, PassWait wait)
{
    if (wait == PassWait::None) return;
    std::unique_lock lock(signal.mutex);
    const auto deadline = Clock::now() + (wait == PassWait::Long ? Clock::duration(WORKER_LONG_WAIT)
                                                                  : Clock::duration(WORKER_SHORT_WAIT));
    if (!signal.kicked) {
        for (;;) {
            if (stop) break;
            const auto now = Clock::now();
            if (now >= deadline) break;
            signal.changed.wait_for(lock, ceil_ms(deadline - now));
            if (signal.kicked) break;
        }
    }
    signal.kicked = false;
}

}  // namespace

void worker_loop(std::shared_ptr<AppState> app, std::shared_ptr<std::atomic<bool>> stop,
                 std::shared_ptr<KickSignal> kick_signal, std::shared_ptr<SyncRounds> rounds)
{
    if (*stop) return;
    std::optional<TipReference> tip_reference;
    for (;;) {
        std::uint64_t pass = 0;
        {
            std::lock_guard guard(rounds->mutex);
            pass = ++rounds->started;
        }
        PassWait wait = PassWait::Long;
        try {
            wait = run_pass(*app, *stop, tip_reference);
        } catch (...) {
            record_pass_fault(*app);
        }
        // A stopped worker's pass applied nothing (or belongs to a wallet
        // since replaced): it must not count as the pass that the successor
        // worker's waiters are waiting for, so it ends without a mark.
        if (*stop) return;
        {
            std::lock_guard guard(rounds->mutex);
            rounds->completed = std::max(rounds->completed, pass);
        }
        rounds->changed.notify_all();
        wait_between_passes(*kick_signal, *stop, wait);
        if (*stop) return;
    }
}

void record_pass_fault(AppState& app) noexcept
{
    try {
        report_panic(std::current_exception());
        app.view.lock()->status.problem = std::string(PASS_FAULT_TEXT);
    } catch (...) {
    }
}

void kick_worker(AppState& app)
{
    const auto handle = app.worker.lock();
    if (*handle) kick(*(*handle)->kick);
}

void sync_now_and_wait(AppState& app, std::chrono::milliseconds limit)
{
    if (!app.worker.lock()->has_value()) return;
    std::uint64_t target = 0;
    {
        std::lock_guard guard(app.rounds->mutex);
        target = app.rounds->started + 1;
    }
    kick_worker(app);
    const auto deadline = Clock::now() + limit;
    std::unique_lock lock(app.rounds->mutex);
    while (app.rounds->completed < target) {
        const auto now = Clock::now();
        if (now >= deadline) break;
        if (!app.worker.lock()->has_value()) break;
        app.rounds->changed.wait_for(lock, ceil_ms(deadline - now));
    }
}

namespace {

// Tells the running worker to stop and wakes it, and wakes every command
// waiting for a pass, which then finds no handle. The old thread is not
// joined: it ends by itself when it next looks at its flag.
void stop_worker(AppState& app)
{
    {
        auto handle = app.worker.lock();
        if (*handle) {
            *(*handle)->stop = true;
            kick(*(*handle)->kick);
            handle->reset();
        }
    }
    {
        std::lock_guard guard(app.rounds->mutex);
    }
    app.rounds->changed.notify_all();
}

// Starts a worker for the wallet in the slot. A handle stored meanwhile by
// an overlapping install is stopped: exactly one worker runs.
void start_worker(const std::shared_ptr<AppState>& app)
{
    WorkerHandle handle;
    {
        auto stored = app->worker.lock();
        if (*stored) {
            *(*stored)->stop = true;
            kick(*(*stored)->kick);
        }
        *stored = handle;
    }
    try {
        std::thread worker = start_named_thread(
            "wallet-sync", [app, stop = handle.stop, kick_signal = handle.kick, rounds = app->rounds] {
                worker_loop(app, stop, kick_signal, rounds);
            });
        worker.detach();
    } catch (const std::system_error&) {
        // The wallet stays installed without a worker.
    }
}

// Stops the old worker and, once `admit` (run under the wallet slot) allows
// it, puts the wallet or none into the slot. When `admit` refuses, the slot
// keeps what it held and gets a worker again; the refusal is the answer.
template <class Admit>
CommandResult<void> install(const std::shared_ptr<AppState>& app, std::optional<wallet::Wallet> incoming, Admit&& admit)
{
    stop_worker(*app);
    CommandResult<void> admitted;
    {
        auto held = acquire_wallet(app->wallet, INSTALL_SLOT_LIMIT);
        if (!held) return std::unexpected(std::move(held.error()));
        std::optional<wallet::Wallet>& slot = **held;
        admitted = admit();
        if (!admitted) {
            if (!slot) return admitted;
        } else {
            app->unlocked.exchange(incoming.has_value());
            slot = std::move(incoming);  // the old wallet is dropped here, releasing its file lock

            if (!slot) {
                *app->scan.lock() = nullptr;
                *app->view.lock() = ViewCache{};
                return {};
            }
            slot->sync_before_send = false;
            *app->scan.lock() = slot->scan_progress;
            ViewCache fresh = ViewCache::starting_state();
            refresh_view_cache(fresh, *slot);
            *app->view.lock() = std::move(fresh);
        }
    }
    start_worker(app);
    return admitted;
}

}  // namespace

CommandResult<void> install_wallet(const std::shared_ptr<AppState>& app, std::optional<wallet::Wallet> incoming)
{
    return install(app, std::move(incoming), [] { return CommandResult<void>{}; });
}

CommandResult<void> install_opened_wallet(const std::shared_ptr<AppState>& app, OpenedWallet opened)
{
    // Settings before onboarding, both under the slot: a network switch
    // either comes first and is seen here, or comes after and then drops
    // the setup and closes the wallet that this step installed.
    return install(app, std::move(opened.wallet), [&]() -> CommandResult<void> {
        const auto settings = app->settings.lock();
        if (settings->network != opened.network) return std::unexpected(std::string(NETWORK_CHANGED_SENTENCE));
        if (opened.setup) *app->onboarding.lock() = std::move(*opened.setup);  // an earlier setup's words are wiped
        return {};
    });
}

}  // namespace app
