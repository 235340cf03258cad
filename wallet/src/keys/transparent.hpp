#pragma once
// Transparent keys and addresses: BIP-44 derivation, P2PKH and P2SH output
// scripts, the chain's Base58Check address texts, and WIF key import.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "chain_protocol/src/value/network.hpp"
#include "platform/src/secret.hpp"
#include "wallet/src/error.hpp"

namespace wallet {

using PubkeyHash = std::array<std::uint8_t, 20>;
using PublicKey = std::array<std::uint8_t, 33>;

inline constexpr std::uint32_t EXTERNAL_CHAIN = 0;
inline constexpr std::uint32_t INTERNAL_CHAIN = 1;

enum class TransparentKind : std::uint8_t { P2pkh, P2sh };

struct TransparentAddress {
    TransparentKind kind;
    PubkeyHash hash;
    bool operator==(const TransparentAddress&) const = default;
};

// The secret key at m/44'/coin_type'/0'/chain/index with this network's
// coin type. chain is 0 (external) or 1 (internal); a negative index gives
// Internal "address index out of range"; a derivation failure gives
// Internal "bip32: " and the reason.
[[nodiscard]] std::expected<platform::SecretBytes, WalletError> transparent_key(chain::Network network,
                                                                                std::span<const std::uint8_t> seed,
                                                                                std::uint32_t chain,
                                                                                std::int32_t index);

// The same for any coin type.
[[nodiscard]] std::expected<platform::SecretBytes, WalletError> transparent_key_for_coin(
    std::uint32_t coin_type, std::span<const std::uint8_t> seed, std::uint32_t chain, std::int32_t index);

// "m/44'/1'/0'/0/5" for external address 5 on Testnet.
std::string transparent_path(chain::Network network, std::uint32_t chain, std::int32_t index);

// The compressed public key of a secret key (Internal when the secret is
// not a valid secp256k1 key).
[[nodiscard]] std::expected<PublicKey, WalletError> public_key_of(std::span<const std::uint8_t> secret);

// The P2PKH address text of a secret key, through a fresh secp256k1
// context on every call.
[[nodiscard]] std::expected<std::string, WalletError> secret_key_address(chain::Network network,
                                                                         std::span<const std::uint8_t> secret);

// HASH160 of a compressed public key.
PubkeyHash pubkey_hash(std::span<const std::uint8_t, 33> public_key);

// The P2PKH address text of a public-key hash.
std::string encode_t_address(chain::Network network, const PubkeyHash& hash);
// The address text of either kind.
std::string encode_transparent_address(chain::Network network, const TransparentAddress& address);

// Parses a transparent address typed by the user (trimmed of Unicode white
// space first). Errors: ShieldedNotSupported for a Sapling, unified or TEX
// address of this chain, InvalidAddress for anything else that is not
// Base58Check or not this chain's, WrongNetwork for the other network's
// prefixes. Every error carries the trimmed text.
[[nodiscard]] std::expected<TransparentAddress, WalletError> parse_t_address(chain::Network network,
                                                                             std::string_view text);

// The address of a P2PKH or P2SH output script; none for any other script.
std::optional<std::string> script_address(chain::Network network, std::span<const std::uint8_t> script);

// 76 A9 14 <hash> 88 AC
std::array<std::uint8_t, 25> p2pkh_script(const PubkeyHash& hash);
// A9 14 <hash> 87
std::array<std::uint8_t, 23> p2sh_script(const PubkeyHash& hash);

// Checks a WIF key typed by the user and returns its 32-byte secret.
// Errors: InvalidKey with the form's text, WrongNetwork for another
// network's version byte. The decoded bytes are wiped on every path.
[[nodiscard]] std::expected<platform::SecretBytes, WalletError> import_wif(chain::Network network,
                                                                           std::string_view text);

// True when text (already trimmed) is a Sapling, unified or TEX address of
// any network of this chain: an address the transparent wallet recognises
// but does not send to. A Sapling address is recognised by its Bech32 form,
// human-readable part and 43-byte length.
bool is_shielded_or_unified_address(std::string_view text);

}  // namespace wallet
