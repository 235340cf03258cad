#pragma once
// The BIP-39 recovery phrase: checking and normalising typed phrases,
// deriving the 64-byte seed, and making new 24-word phrases.

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "platform/src/secret.hpp"
#include "wallet/src/error.hpp"

namespace wallet {

inline constexpr std::size_t SEED_SIZE = 64;
inline constexpr std::size_t NEW_PHRASE_ENTROPY = 32;  // 24 words

// Splits at runs of Unicode white space, lower-cases every word fully,
// joins with single spaces, then checks the word count (12, 15, 18, 21 or
// 24), every word against the English list and the checksum. Fails with
// InvalidSeedPhrase; nothing of a refused phrase is left behind.
[[nodiscard]] std::expected<platform::SecretString, WalletError> normalize_phrase(std::string_view text);

// The BIP-39 seed of a phrase that normalize_phrase accepted, with the
// empty BIP-39 passphrase.
[[nodiscard]] platform::SecretBytes seed_from_phrase(const platform::SecretString& phrase);

// The BIP-39 seed with a BIP-39 passphrase: PBKDF2-HMAC-SHA512 over the NFKD
// phrase, salt "mnemonic" and the NFKD passphrase, 2048 rounds, 64 bytes.
// The wallet itself always uses the empty passphrase (seed_from_phrase).
[[nodiscard]] platform::SecretBytes seed_from_phrase_with_passphrase(std::string_view phrase,
                                                                     std::string_view passphrase);

// A new 24-word phrase from 32 bytes of system randomness.
[[nodiscard]] platform::SecretString generate_phrase();

// The phrase of the given entropy (16, 20, 24, 28 or 32 bytes; any other
// length gives an empty phrase).
[[nodiscard]] platform::SecretString phrase_from_entropy(std::span<const std::uint8_t> entropy);

}  // namespace wallet
