#pragma once
// The wallet's Sapling account: ZIP-32 keys at m/32'/coin_type'/0', payment
// addresses by diversifier index, the viewing keys of the two scopes, the
// address text, and the recovery of a built transaction's outputs with an
// outgoing viewing key.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "chain_protocol/src/value/network.hpp"
#include "protocol/src/sapling/keys.hpp"
#include "protocol/src/sapling/note_encryption.hpp"
#include "protocol/src/sapling/zip32.hpp"
#include "wallet/src/error.hpp"

namespace wallet {

using protocol::sapling::DiversifierIndex;
using protocol::sapling::Scope;

struct SaplingAccountKeys {
    protocol::sapling::ExtendedSpendingKey spending_key;           // the account's, m/32'/coin_type'/0'
    protocol::sapling::ExtendedSpendingKey internal_spending_key;  // its ZIP-32 internal key
    protocol::sapling::DiversifiableFullViewingKey viewing_key;    // external scope
    protocol::sapling::DiversifierKey diversifier_key;
    ~SaplingAccountKeys();
};

// Coin type 8733 on Mainnet, 1 on Testnet and Regtest.
[[nodiscard]] SaplingAccountKeys sapling_account_key(chain::Network network, std::span<const std::uint8_t> seed);

struct SaplingAddressAt {
    DiversifierIndex index;
    protocol::sapling::PaymentAddress address;
};

// The first index at or above start with a valid diversifier, and its
// external address. Internal "diversifier index" for a start of 2^88 or
// more; Internal "no diversifier found" when the index space ends first.
[[nodiscard]] std::expected<SaplingAddressAt, WalletError> sapling_address_at(const SaplingAccountKeys& keys,
                                                                            DiversifierIndex start);

// The diversifiable full viewing key of a scope: the account's as derived
// for External, its ZIP-32 internal key for Internal.
[[nodiscard]] protocol::sapling::DiversifiableFullViewingKey viewing_key_for_scope(const SaplingAccountKeys& keys,
                                                                                   Scope scope);

// The account's Sapling change address: the default address of its
// internal-scope viewing key. It receives shielded change and every shield.
[[nodiscard]] protocol::sapling::PaymentAddress sapling_change_address(const SaplingAccountKeys& keys);

struct ScopeKeys {
    protocol::sapling::FullViewingKey full_viewing_key;
    protocol::sapling::OutgoingViewingKey outgoing_viewing_key;
    ~ScopeKeys();
};
[[nodiscard]] ScopeKeys scope_keys(const SaplingAccountKeys& keys, Scope scope);

// Bech32 of the 43 raw bytes: "vs" on Mainnet, "vtestsapling" on Testnet,
// "vregtestsapling" on Regtest.
[[nodiscard]] std::string sapling_address_text(chain::Network network,
                                               const protocol::sapling::PaymentAddress& address);
// The reverse, for this network's prefix only; InvalidAddress with the text otherwise.
[[nodiscard]] std::expected<protocol::sapling::PaymentAddress, WalletError> sapling_address_from_text(
    chain::Network network, std::string_view text);

struct RecoveredSaplingOutput {
    protocol::sapling::Note note;
    protocol::sapling::PaymentAddress recipient;
    protocol::sapling::Memo memo{};
    ~RecoveredSaplingOutput();
};

// One entry per Sapling output of a transaction, in output order: the
// output recovered with the outgoing viewing key (ZIP-212 notes only), or
// none.
[[nodiscard]] std::vector<std::optional<RecoveredSaplingOutput>> collect_sapling_outputs(
    const protocol::tx::Transaction& tx, const protocol::sapling::OutgoingViewingKey& ovk);
// The same over the outputs themselves.
[[nodiscard]] std::vector<std::optional<RecoveredSaplingOutput>> collect_sapling_outputs(
    std::span<const protocol::sapling::OutputView> outputs, const protocol::sapling::OutgoingViewingKey& ovk);

}  // namespace wallet
