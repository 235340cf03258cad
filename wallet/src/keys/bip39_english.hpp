#pragma once
// The BIP-39 English word list, built into the program.

#include <array>
#include <cstddef>
#include <string_view>

namespace wallet {

inline constexpr std::size_t BIP39_WORD_COUNT = 2048;
// No English word is longer than this.
inline constexpr std::size_t BIP39_MAX_WORD_LENGTH = 8;

extern const std::array<std::string_view, BIP39_WORD_COUNT> BIP39_ENGLISH;

}  // namespace wallet
