/*
 * Issues transparent addresses, moves the shown Sapling address along its diversifier indexes,
 * imports WIF keys, and picks and describes addresses for display. Functions that change the
 * wallet do so in memory first and then call save_wallet, except issue_address, which leaves the
 * save to its caller. The choice of a receive address walks wallet.addresses in order, looks up
 * the kind in key_map, and skips what used_addresses collects from stored transactions and UTXOs.
 */
#include "wallet/src/wallet/addresses.hpp"

#include <sodium.h>

#include <algorithm>
#include <climits>

#include "wallet/src/keys/sapling.hpp"
#include "wallet/src/keys/transparent.hpp"

namespace wallet {

namespace {

// Dividing by 10 yields the lowest digit first, so the digits are reversed at the end: 120 is
// collected as "021". Written by hand because std::to_string has no overload for 128-bit values.
std::string decimal_u128(DiversifierIndex value)
{
    // Zero would never enter the loop and would come out as an empty string.
    if (value == 0) return "0";
    std::string digits;
    while (value != 0) {
        digits.push_back(static_cast<char>('0' + static_cast<int>(value % 10)));
        value /= 10;
    }
    std::reverse(digits.begin(), digits.end());
    return digits;
}

AddressInfo sapling_info(const Wallet& wallet, const SaplingAddressAt& at)
{
    // A diversifier index can exceed the 32 bits of AddressInfo::index. It is then left out
    // instead of cut off, since 4294967296 would show as 0; the path still carries the full
    // number.
    std::optional<std::uint32_t> index;
    if (at.index <= DiversifierIndex{UINT32_MAX}) index = static_cast<std::uint32_t>(at.index);
    return AddressInfo{
        .address = sapling_address_text(wallet.data.network, at.address),
        .path = sapling_path(wallet.data.network, at.index),
        .label = std::nullopt,
        .index = index,
        .kind = AddressKind::Sapling,
    };
}

// The pointer leads into the wallet itself, so it is good only while the wallet lives and its
// Sapling state stays in place.
std::expected<const SaplingState*, WalletError> sapling_state(const Wallet& wallet)
{
    if (!wallet.data.sapling) return std::unexpected(WalletError::internal("no sapling state"));
    return &*wallet.data.sapling;
}

}  // namespace

std::string sapling_path(chain::Network network, DiversifierIndex index)
{
    return "m_Sapling/32'/" + std::to_string(chain::network_params(network).coin_type) + "'/0' d" +
           decimal_u128(index);
}

// The counter moves only after derivation and registration have succeeded, so a failed call uses
// up no index. The chain must be INTERNAL_CHAIN or EXTERNAL_CHAIN: another value would be derived
// as given but counted on the external counter.
std::expected<std::pair<std::uint32_t, std::string>, WalletError> issue_address(Wallet& wallet, std::uint32_t chain)
{
    auto seed = wallet_seed(wallet);  // wiped by its destructor on every path
    if (!seed) return std::unexpected(seed.error());
    // A reference, so that the assignment at the end raises the counter in wallet.data.
    std::uint32_t& counter = chain == INTERNAL_CHAIN ? wallet.data.next_internal : wallet.data.next_external;
    const std::uint32_t i = counter;
    // The index 2147483647 is the last one allowed: the next would turn negative in the cast to
    // int32_t below. The bound also keeps i + 1 from wrapping.
    if (i > static_cast<std::uint32_t>(INT32_MAX))
        return std::unexpected(WalletError::internal("address index out of range"));
    auto secret = transparent_key(wallet.data.network, seed->span(), chain, static_cast<std::int32_t>(i));
    if (!secret) return std::unexpected(secret.error());
    const AddressKind kind = chain == INTERNAL_CHAIN ? AddressKind::Internal : AddressKind::External;
    auto address = register_address(wallet, secret->span(), kind, i);
    if (!address) return std::unexpected(address.error());
    counter = i + 1;
    return std::pair{i, std::move(*address)};
}

std::expected<AddressInfo, WalletError> new_receive_address(Wallet& wallet)
{
    auto issued = issue_address(wallet, EXTERNAL_CHAIN);
    if (!issued) return std::unexpected(issued.error());
    // The counter is already raised here, so a retry after a failed save issues the following
    // index, not this one again.
    if (auto saved = save_wallet(wallet); !saved) return std::unexpected(saved.error());
    return address_info(wallet, issued->second);
}

std::expected<AddressInfo, WalletError> current_shielded_address(const Wallet& wallet)
{
    auto state = sapling_state(wallet);
    if (!state) return std::unexpected(state.error());
    // Not every diversifier index yields a valid address, so the lookup may settle on a higher
    // index than it was given. Without a stored index it starts at 0, which gives the default
    // address.
    auto at = sapling_address_at(wallet.keys, (*state)->current_diversifier.value_or(0));
    if (!at) return std::unexpected(at.error());
    return sapling_info(wallet, *at);
}

// Starts the search one above the larger of the shown index and the last one handed out. With 7
// shown and next_diversifier 12, floor and top are 11 and the search starts at 12; if the first
// valid index is 13, current becomes 13 and next 14.
std::expected<AddressInfo, WalletError> new_shielded_address(Wallet& wallet)
{
    auto state = sapling_state(wallet);
    if (!state) return std::unexpected(state.error());
    DiversifierIndex cur = 0;
    if ((*state)->current_diversifier) {
        cur = *(*state)->current_diversifier;
    } else {
        // The default address is on show although no index is stored, so its real index has to be
        // found. If that is 3, the search must start at 4, or the default would be returned as
        // new.
        auto first = sapling_address_at(wallet.keys, 0);
        if (!first) return std::unexpected(first.error());
        cur = first->index;
    }
    const DiversifierIndex next = (*state)->next_diversifier;
    // next_diversifier is one past the last index handed out, and 0 means none yet. Subtracting
    // from 0 would wrap to the largest value and trip the check below.
    const DiversifierIndex floor = next == 0 ? 0 : next - 1;
    const DiversifierIndex top = std::max(cur, floor);
    // The largest 128-bit value has no successor; sapling_address_at rejects
    // every start at or beyond the end of the index space anyway.
    if (top == ~DiversifierIndex{0}) return std::unexpected(WalletError::internal("diversifier index"));
    auto at = sapling_address_at(wallet.keys, top + 1);
    if (!at) return std::unexpected(at.error());
    // Both fields change only after the lookup succeeded, so a failed search leaves the shown
    // address as it was.
    wallet.data.sapling->next_diversifier = at->index + 1;
    wallet.data.sapling->current_diversifier = at->index;
    if (auto saved = save_wallet(wallet); !saved) return std::unexpected(saved.error());
    return sapling_info(wallet, *at);
}

std::unordered_set<std::string> used_addresses(const Wallet& wallet)
{
    std::unordered_set<std::string> used;
    // Stored outputs keep an address marked as used after its UTXO has been spent. Outputs without
    // an address are skipped.
    for (const auto& [txid, tx] : wallet.data.transparent.txs)
        for (const auto& [value, address] : tx.outputs)
            if (address) used.insert(*address);
    for (const StoredUtxo& utxo : wallet.data.transparent.utxos) used.insert(utxo.utxo.address);
    return used;
}

bool is_external_address(const Wallet& wallet, const std::string& address)
{
    auto it = wallet.key_map.find(address);
    // Internal, imported and unregistered addresses all give false, so change and imported
    // addresses are not offered for receiving.
    return it != wallet.key_map.end() && it->second.kind == AddressKind::External;
}

AddressInfo address_info(const Wallet& wallet, const std::string& address)
{
    auto it = wallet.key_map.find(address);
    // Every caller passes a registered address; an unknown one is described bare.
    if (it == wallet.key_map.end())
        return AddressInfo{.address = address, .path = {}, .label = {}, .index = {}, .kind = AddressKind::Imported};
    const KeyEntry& entry = it->second;

    std::optional<std::string> label;
    // An entry in labels wins over the label given at import, which is only the fallback and may
    // itself be none.
    if (auto l = wallet.data.labels.find(address); l != wallet.data.labels.end()) {
        label = l->second;
    } else {
        auto key = std::find_if(wallet.data.imported.begin(), wallet.data.imported.end(),
                                [&](const ImportedKey& k) { return k.address == address; });
        if (key != wallet.data.imported.end()) label = key->label;
    }

    std::optional<std::string> path;
    // Imported keys are registered without an index and so get no path. The bound keeps the cast
    // to int32_t from turning negative.
    if (entry.index && *entry.index <= static_cast<std::uint32_t>(INT32_MAX)) {
        const std::uint32_t chain = entry.kind == AddressKind::Internal ? INTERNAL_CHAIN : EXTERNAL_CHAIN;
        path = transparent_path(wallet.data.network, chain, static_cast<std::int32_t>(*entry.index));
    }
    return AddressInfo{.address = address, .path = path, .label = label, .index = entry.index, .kind = entry.kind};
}

std::expected<AddressInfo, WalletError> unused_receive_address(Wallet& wallet)
{
    const auto used = used_addresses(wallet);
    // Nothing is issued while an unused external address exists, so repeated calls return the same
    // address and do not advance the counter.
    for (const std::string& address : wallet.addresses)
        if (is_external_address(wallet, address) && !used.contains(address)) return address_info(wallet, address);
    return new_receive_address(wallet);
}

std::expected<ReceiveAddresses, WalletError> receive_addresses(const Wallet& wallet)
{
    const auto used = used_addresses(wallet);
    const std::string* chosen = nullptr;  // the first unused external, else the last external
    for (const std::string& address : wallet.addresses) {
        if (!is_external_address(wallet, address)) continue;
        // Set before the test for use, so that a loop that finds no unused address ends with the
        // last external one.
        chosen = &address;
        if (!used.contains(address)) break;
    }
    if (chosen == nullptr) return std::unexpected(WalletError::internal("no receive address"));
    auto shielded = current_shielded_address(wallet);
    if (!shielded) return std::unexpected(shielded.error());
    return ReceiveAddresses{.transparent = address_info(wallet, *chosen), .shielded = std::move(*shielded)};
}

std::expected<AddressInfo, WalletError> add_imported_key(Wallet& wallet, std::string_view wif,
                                                         std::optional<std::string> label)
{
    auto secret = import_wif(wallet.data.network, wif);
    if (!secret) return std::unexpected(secret.error());
    auto address = secret_key_address(wallet.data.network, secret->span());
    if (!address) return std::unexpected(address.error());
    // Checked before anything is stored. The key may also belong to a derived address, which then
    // keeps its own kind, index and path.
    if (wallet.key_map.contains(*address)) return address_info(wallet, *address);

    // sodium_bin2hex writes lowercase digits and a terminating zero.
    std::string buffer(65, '\0');
    // A 32-byte key gives 64 digits, and the terminating zero makes the buffer 65 long. Only the
    // 64 digits go into the stored secret.
    sodium_bin2hex(buffer.data(), buffer.size(), secret->data(), secret->size());
    platform::SecretString hex(std::string_view(buffer.data(), 64));
    // A std::string does not clear its memory when destroyed, so the plain digits are overwritten
    // here, before the steps that can return early.
    platform::wipe(buffer);

    // Registered before the key joins the imported list, so a refused registration leaves no entry
    // there.
    auto registered = register_address(wallet, secret->span(), AddressKind::Imported, std::nullopt);
    if (!registered) return std::unexpected(registered.error());
    wallet.data.imported.push_back(ImportedKey{.secret_hex = std::move(hex), .address = *address, .label = std::move(label)});
    if (auto saved = save_wallet(wallet); !saved) return std::unexpected(saved.error());
    return address_info(wallet, *address);
}

std::optional<platform::SecretBytes> secret_for_address(const std::unordered_map<std::string, KeyEntry>& key_map,
                                                        const std::string& address)
{
    auto it = key_map.find(address);
    if (it == key_map.end()) return std::nullopt;
    return platform::SecretBytes(it->second.secret.span());
}

}  // namespace wallet
