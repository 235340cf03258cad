#pragma once
// The display cache rebuilt from the open wallet: by the commands after
// every wallet operation and by the sync worker after each pass.

#include <cstddef>

#include "app/src/state/app_state.hpp"

namespace app {

// Limit of cached history rows.
inline constexpr std::size_t VIEW_HISTORY_LIMIT = 500;

// Overwrites the cache from the wallet, all but the worker status. The
// caller holds the wallet slot.
void refresh_view_cache(ViewCache& cache, const wallet::Wallet& wallet);

// The same on the shared display cache, under its lock; the caller holds the
// wallet slot.
void refresh_shared_view(AppState& app, const wallet::Wallet& wallet);

}  // namespace app
