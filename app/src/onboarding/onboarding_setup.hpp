#pragma once
// A backup check's setup made from a recovery phrase, and the check that a
// wallet holds the phrase of a setup.

#include <string_view>

#include "app/src/state/state_records.hpp"
#include "wallet/src/wallet/wallet.hpp"

namespace app {

// The phrase split at every space into its words; nothing asked, not shown.
OnboardingSetup setup_from_phrase(std::string_view phrase, bool created_wallet);

// Whether the setup's words, joined by single spaces, are the wallet's own
// recovery phrase. The joined text is wiped before it is released.
bool phrase_matches_wallet(const OnboardingSetup& setup, const wallet::Wallet& wallet);

}  // namespace app
