#pragma once
// The sync that previews and confirmation run first when the wallet's
// sync_before_send is set: sync rounds until the wallet is caught up.

#include <expected>

#include "wallet/src/error.hpp"

namespace wallet {

struct Wallet;

// Nothing to do when sync_before_send is clear; otherwise the failure of
// the sync, if any.
[[nodiscard]] std::expected<void, WalletError> sync_if_asked(Wallet& wallet);

}  // namespace wallet
