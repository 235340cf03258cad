#pragma once
// The sentence the pages show for a wallet error, and the fixed sentences of
// the commands.

#include <string>
#include <string_view>

#include "wallet/src/error.hpp"

namespace app {

inline constexpr std::string_view BUSY_SENTENCE = "The wallet is busy signing or saving. Try again in a moment.";
inline constexpr std::string_view LOCKED_SENTENCE = "The wallet is locked.";
inline constexpr std::string_view BACKUP_SENTENCE = "Finish checking your recovery phrase first.";
inline constexpr std::string_view INTERNAL_ERROR_SENTENCE = "Internal error.";

// Nine variants have a sentence of their own; every other one shows its
// display text with the first letter in upper case. Never fails.
std::string user_message(const wallet::WalletError& error);

}  // namespace app
