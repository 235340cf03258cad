#pragma once
// The wallet's addresses: issuing derived transparent addresses, the shown
// Sapling address, imported WIF keys, the description of one address for
// display and the choice of the receive addresses.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/src/secret.hpp"
#include "wallet/src/error.hpp"
#include "wallet/src/wallet/wallet.hpp"

namespace wallet {

struct AddressInfo {
    std::string address;
    std::optional<std::string> path;
    std::optional<std::string> label;  // always none for a Sapling address
    std::optional<std::uint32_t> index;
    AddressKind kind = AddressKind::External;

    bool operator==(const AddressInfo&) const = default;
};

struct ReceiveAddresses {
    AddressInfo transparent;
    AddressInfo shielded;  // kind Sapling
};

// Registers the next key of chain 0 (external) or 1 (internal) and raises
// its counter. Does not save: the caller does.
[[nodiscard]] std::expected<std::pair<std::uint32_t, std::string>, WalletError> issue_address(Wallet& wallet,
                                                                                              std::uint32_t chain);

// Issues an external address and saves. A failed save keeps the address in
// memory; it reaches the file with the next successful save.
[[nodiscard]] std::expected<AddressInfo, WalletError> new_receive_address(Wallet& wallet);

// Moves the shown Sapling address to the next valid diversifier above
// every one shown or handed out before, and saves.
[[nodiscard]] std::expected<AddressInfo, WalletError> new_shielded_address(Wallet& wallet);

// The shown Sapling address (the default address until the first
// new_shielded_address). No change.
[[nodiscard]] std::expected<AddressInfo, WalletError> current_shielded_address(const Wallet& wallet);

// The first external address without history; issues and saves a new one
// when every external address has history.
[[nodiscard]] std::expected<AddressInfo, WalletError> unused_receive_address(Wallet& wallet);

// The first external address without history (or the last external one
// when all have history) and the shown Sapling address. No change.
[[nodiscard]] std::expected<ReceiveAddresses, WalletError> receive_addresses(const Wallet& wallet);

// The description of a registered transparent address (must be in key_map).
AddressInfo address_info(const Wallet& wallet, const std::string& address);

// Imports a WIF key of the wallet's network and saves. A key whose address
// is already registered stores nothing, ignores the label and does not save.
[[nodiscard]] std::expected<AddressInfo, WalletError> add_imported_key(Wallet& wallet, std::string_view wif,
                                                                       std::optional<std::string> label);

// A copy of the address's secret key, or none when it is not registered.
std::optional<platform::SecretBytes> secret_for_address(const std::unordered_map<std::string, KeyEntry>& key_map,
                                                        const std::string& address);

// Whether the address is registered as an external (receive) address.
bool is_external_address(const Wallet& wallet, const std::string& address);

// Every transparent address that occurs in a stored transaction output or UTXO.
std::unordered_set<std::string> used_addresses(const Wallet& wallet);

// "m_Sapling/32'/1'/0' d7" for diversifier index 7 on Testnet.
std::string sapling_path(chain::Network network, DiversifierIndex index);

}  // namespace wallet
