#pragma once
// The records kept in the shared application state besides the settings and
// the open wallet: the sync worker's handle, wake-up signal, pass counters
// and last findings, the display cache, and the backup check in progress.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "chain_protocol/src/value/network.hpp"
#include "wallet/src/records/rpc_config.hpp"
#include "wallet/src/rpc/client.hpp"
#include "wallet/src/wallet/balances.hpp"
#include "wallet/src/wallet/history.hpp"

namespace app {

// Wakes a waiting worker early: set `kicked` and notify every waiter.
struct KickSignal {
    std::mutex mutex;
    std::condition_variable changed;
    bool kicked = false;
};

// The running worker, as the application holds it. Both members are shared
// with the worker thread. `stop` is never cleared: a new worker gets a new flag.
struct WorkerHandle {
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<KickSignal> kick = std::make_shared<KickSignal>();
};

// Pass counters shared by every worker of the process. Each pass takes the
// next number from `started`; `completed` is the highest number of a pass
// that ended in a worker not stopped by then; both only grow.
struct SyncRounds {
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t started = 0;
    std::uint64_t completed = 0;
};

// The worker's last findings.
struct WorkerStatus {
    std::optional<std::string> wrong_chain;  // the chain a node on another network reported
    std::optional<std::string> problem;      // the last sync problem's text
    std::optional<std::uint32_t> node_tip;
    std::optional<std::uint32_t> node_peers;
    std::optional<wallet::NodeHealth> node_health;
    bool starting = false;  // no pass has published since install or a node-settings change
    bool reachable = false;
    bool node_busy = false;
    bool advancing_fast = false;

    // The state with a freshly installed wallet.
    static WorkerStatus starting_state()
    {
        WorkerStatus s;
        s.starting = true;
        return s;
    }
    // The state without a wallet.
    static WorkerStatus empty_state() { return WorkerStatus{}; }

    bool operator==(const WorkerStatus&) const = default;
};

struct SyncHeights {
    std::optional<std::uint32_t> scan_tip;
    std::optional<std::uint32_t> wallet_node_tip;
    std::uint32_t scan_birthday = 0;
    std::uint32_t transparent_height = 0;
    bool caught_up = false;

    bool operator==(const SyncHeights&) const = default;
};

// The display cache. A default-constructed cache is the empty state.
struct ViewCache {
    std::optional<wallet::Balances> balances;
    std::vector<wallet::HistoryEntry> history_entries;  // at most 500, in list_history order
    std::string transparent_address;
    std::string shielded_address;
    std::optional<wallet::RpcConfig> node_config;
    WorkerStatus status;
    SyncHeights heights;
    std::optional<chain::Network> wallet_network;

    // The state from which installing a wallet refreshes.
    static ViewCache starting_state()
    {
        ViewCache c;
        c.status = WorkerStatus::starting_state();
        return c;
    }
};

// The backup check in progress. Its words are overwritten with zeros when it
// is dropped; it cannot be copied.
struct OnboardingSetup {
    std::vector<std::string> words;                 // the phrase's words in order
    std::optional<std::vector<std::size_t>> asked;  // 0-based positions of the last challenge, ascending
    bool revealed = false;
    bool created_wallet = false;
    // The wallet file this check belongs to: the one the command opened or
    // created, whatever network the settings name by the time the check
    // ends. A passed check verifies it; a discard deletes it.
    std::filesystem::path wallet_path;

    OnboardingSetup() = default;
    OnboardingSetup(const OnboardingSetup&) = delete;
    OnboardingSetup& operator=(const OnboardingSetup&) = delete;
    OnboardingSetup(OnboardingSetup&&) noexcept = default;
    OnboardingSetup& operator=(OnboardingSetup&& other) noexcept;
    ~OnboardingSetup();
};

}  // namespace app
