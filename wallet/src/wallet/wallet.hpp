#pragma once
// The open wallet: the decrypted WalletData with the keys derived from it,
// the held lock of its file and the passphrase every save needs. Created
// from a new or a typed recovery phrase, or opened from its file; saved
// after every change; released by destruction (secrets wiped, lock closed).
//
// The engine takes no locks: the application serialises every call on one
// Wallet. Only scan_progress is shared with other threads.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "chain_protocol/src/value/network.hpp"
#include "platform/src/file_lock.hpp"
#include "platform/src/secret.hpp"
#include "wallet/src/error.hpp"
#include "wallet/src/keys/sapling.hpp"
#include "wallet/src/records/rpc_config.hpp"
#include "wallet/src/records/wallet_data.hpp"
#include "wallet/src/rpc/chain_check.hpp"
#include "wallet/src/sapling/scan_state.hpp"
#include "wallet/src/wallet/preview_record.hpp"

namespace wallet {

enum class AddressKind : std::uint8_t { External = 0, Internal = 1, Imported = 2, Sapling = 3 };

// One transparent address's key. secret is always a valid secp256k1 key.
struct KeyEntry {
    std::optional<std::uint32_t> index;  // none for Imported
    platform::SecretBytes secret;
    AddressKind kind = AddressKind::External;
};

struct AddressCacheKey {
    std::uint8_t chain = 0;
    std::uint32_t index = 0;
    bool operator==(const AddressCacheKey&) const = default;
};

struct AddressCacheKeyHash {
    std::size_t operator()(const AddressCacheKey& k) const noexcept
    {
        return std::hash<std::uint64_t>{}((std::uint64_t{k.chain} << 32) | k.index);
    }
};

// What the applied syncs learnt of the node's chain (Wallet::sync_memory).
struct SyncMemory {
    // The fork that the node claimed in the last applied Sapling step, for
    // the next one.
    std::optional<ForkClaim> fork_claim = std::nullopt;
    // The highest scan tip that an applied pass reached.
    std::optional<std::uint32_t> highest_scan_tip = std::nullopt;
    // An applied pass has ended on a fork claim.
    bool fork_claimed = false;
};

struct Wallet {
    WalletData data;  // sapling always present; network equals the file header's
    std::filesystem::path path;  // the real file (links resolved when locked); every save replaces it
    platform::FileLock lock;  // held for the Wallet's whole life
    platform::SecretString passphrase;
    SaplingAccountKeys keys;
    std::unordered_map<std::string, KeyEntry> key_map;
    std::vector<std::string> addresses;  // key_map's keys in registration order
    std::unordered_map<AddressCacheKey, std::string, AddressCacheKeyHash> address_cache;
    std::unordered_map<std::string, StoredPreview> previews;  // by id; in memory only
    std::optional<NodeStatus> node;
    bool node_checked = false;
    // The last applied sync issued addresses whose funds no query has asked
    // about yet; sending waits for the pass that does (in memory only).
    bool addresses_awaiting_query = false;
    std::shared_ptr<ScanProgress> scan_progress = std::make_shared<ScanProgress>();
    std::uint64_t sapling_generation = 0;
    // What the syncs learnt of the node's chain since the wallet was opened,
    // rescanned or pointed at another node (in memory only).
    SyncMemory sync_memory;
    bool sync_before_send = true;
    bool allow_unshielded_coinbase = false;  // never persisted
};

struct CreatedWallet {
    Wallet wallet;
    platform::SecretString phrase;  // the new recovery phrase, wiped by its destructor
};

// A new wallet with a new 24-word phrase; the birthday is the node's tip + 1,
// or 1 when the node cannot be asked.
[[nodiscard]] std::expected<CreatedWallet, WalletError> create_wallet(const std::filesystem::path& path,
                                                                      std::string_view passphrase,
                                                                      chain::Network network, const RpcConfig& rpc);

// A wallet from an existing phrase, scanning from the birthday (at least 1;
// 1 when none is given). Never contacts the node.
[[nodiscard]] std::expected<Wallet, WalletError> restore_from_phrase(const std::filesystem::path& path,
                                                                     std::string_view passphrase,
                                                                     std::string_view phrase, chain::Network network,
                                                                     const RpcConfig& rpc,
                                                                     std::optional<std::uint32_t> birthday);

// The common body of create and restore; phrase is already normalised.
[[nodiscard]] std::expected<Wallet, WalletError> create_wallet_file(const std::filesystem::path& path,
                                                                    std::string_view passphrase,
                                                                    chain::Network network, const RpcConfig& rpc,
                                                                    const platform::SecretString& phrase,
                                                                    std::optional<std::uint32_t> birthday);

// Locks, reads, decrypts and checks an existing wallet file.
[[nodiscard]] std::expected<Wallet, WalletError> open_wallet(const std::filesystem::path& path,
                                                             std::string_view passphrase);

// Derives the keys of a record and takes over the held lock.
[[nodiscard]] std::expected<Wallet, WalletError> build_wallet_state(const std::filesystem::path& path,
                                                                    std::string_view passphrase, WalletData data,
                                                                    platform::FileLock lock);

// The P2PKH address of the key, added to key_map and addresses unless it is
// already there (the first registration stays).
[[nodiscard]] std::expected<std::string, WalletError> register_address(Wallet& wallet,
                                                                       std::span<const std::uint8_t> secret,
                                                                       AddressKind kind,
                                                                       std::optional<std::uint32_t> index);

// Writes data to path under the kept passphrase. Changes nothing in the Wallet.
[[nodiscard]] std::expected<void, WalletError> save_wallet(const Wallet& wallet);

// The 64-byte seed of the stored phrase (wiped by its destructor).
[[nodiscard]] std::expected<platform::SecretBytes, WalletError> wallet_seed(const Wallet& wallet);

// Whether the phrase, once normalised, is the wallet's own (constant time).
bool phrase_matches(const Wallet& wallet, std::string_view phrase);

// Only checks that a phrase is valid.
[[nodiscard]] std::expected<void, WalletError> check_phrase(std::string_view phrase);

// The normalised phrase when the passphrase is the wallet's, else WrongPassphrase.
[[nodiscard]] std::expected<platform::SecretString, WalletError> phrase_for_passphrase(const Wallet& wallet,
                                                                                      std::string_view passphrase);

// Every outpoint key that the pending transactions spend.
std::unordered_set<std::string> pending_spent_outpoints(std::span<const PendingTx> pending);

}  // namespace wallet
