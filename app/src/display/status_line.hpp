#pragma once
// The sync status line: a short label, a detail line and whether the wallet
// is fully synced, from the node mode, the network, the worker's findings,
// the wallet's sync heights and the scan counters.

#include <cstdint>
#include <string>

#include "app/src/state/state_records.hpp"

#include "chain_protocol/src/value/network.hpp"
#include "wallet/src/records/rpc_config.hpp"

namespace app {

struct SyncStatus {
    bool ok = false;  // only for "Synced · block N"
    std::string label;
    std::string detail;

    bool operator==(const SyncStatus&) const = default;
};

// A scan-progress reading: a scan is active when the scanned height is not 0.
struct ScanReading {
    bool active = false;
    std::uint32_t scanned = 0;
};

// "1,234,567": decimal digits with "," between groups of three.
std::string format_thousands(std::uint64_t value);
// " of 1,234"
std::string of_suffix(std::uint32_t value);

// "Public node", "Your node", "Custom node".
std::string mode_name(wallet::RpcMode mode);

SyncStatus sync_status_line(wallet::RpcMode mode, chain::Network network, const WorkerStatus& status,
                            const SyncHeights& heights, ScanReading scan);

}  // namespace app
