/*
 * Turns a wallet file and its passphrase into an open Wallet and writes it back. Creating,
 * restoring and opening all end in build_wallet_state, which derives the keys from the seed phrase
 * and rebuilds the address list and key map from the two address counters and the imported keys.
 * The file lock is taken before the file is read or written and then moves into the Wallet, so it
 * is held as long as the Wallet lives. The saved contents come from wallet.data alone, so a change
 * that must survive closing belongs there and needs a save_wallet call afterwards.
 */
#include "wallet/src/wallet/wallet.hpp"

#include <sodium.h>

#include <algorithm>
#include <system_error>

#include "wallet/src/keys/phrase.hpp"
#include "wallet/src/keys/transparent.hpp"
#include "wallet/src/rpc/client.hpp"
#include "wallet/src/rpc/endpoint.hpp"
#include "wallet/src/rpc/methods.hpp"
#include "wallet/src/storage/wallet_file.hpp"

namespace wallet {

namespace {

bool file_exists_at(const std::filesystem::path& path)
{
    // Looks at the path itself without following a link, so a link whose target is missing still
    // counts as existing. A query that fails gives false; ec is read only after the call has set
    // it.
    std::error_code ec;
    return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found && !ec;
}

// The node's tip + 1, or 1 when the node cannot be asked.
std::uint32_t birthday_from_node(const RpcConfig& rpc)
{
    // Every failure here falls back to 1, which costs a longer scan but skips no block, so
    // creating a wallet works without a reachable node.
    auto client = RpcClient::create(rpc);
    if (!client) return 1;
    auto tip = get_tip_height(*client);
    // Adding 1 to UINT32_MAX would wrap to 0. In the normal case a tip of 1000 gives a start at
    // 1001.
    if (!tip || *tip == UINT32_MAX) return 1;
    return *tip + 1;
}

// Registers keys 0 .. count - 1 of one BIP-44 chain.
std::expected<void, WalletError> register_chain(Wallet& wallet, std::span<const std::uint8_t> seed,
                                                std::uint32_t chain, std::uint32_t count, AddressKind kind)
{
    // The count is the chain's next index, so a counter of 3 registers 0, 1 and 2 again in their
    // old order. A counter of 0 registers nothing.
    for (std::uint32_t i = 0; i < count; ++i) {
        // The key derivation takes a signed index, and a larger value would turn negative in the
        // cast below.
        if (i > static_cast<std::uint32_t>(INT32_MAX))
            return std::unexpected(WalletError::internal("address index out of range"));
        auto secret = transparent_key(wallet.data.network, seed, chain, static_cast<std::int32_t>(i));
        if (!secret) return std::unexpected(secret.error());
        auto address = register_address(wallet, secret->span(), kind, i);
        if (!address) return std::unexpected(address.error());
    }
    return {};
}

// Decodes and checks one stored imported key, then registers it.
std::expected<void, WalletError> register_imported(Wallet& wallet, const ImportedKey& key)
{
    const std::string_view hex = key.secret_hex.view();
    platform::SecretBytes secret(32);
    std::size_t written = 0;
    const char* end = nullptr;
    // With an end pointer given, sodium_hex2bin can succeed although it stopped at a character
    // that is not hex. The length, the byte count and the end position together accept exactly 64
    // hex digits and nothing else.
    const bool decoded = hex.size() == 64 &&
                         sodium_hex2bin(secret.data(), secret.size(), hex.data(), hex.size(), nullptr, &written,
                                        &end) == 0 &&
                         written == 32 && end == hex.data() + hex.size();
    if (!decoded) return std::unexpected(WalletError::corrupt_wallet_file("imported key"));
    auto address = secret_key_address(wallet.data.network, secret.span());
    if (!address) return std::unexpected(WalletError::corrupt_wallet_file("imported key"));
    // The address is worked out again from the secret, so a damaged record is refused and does not
    // put the key under an address it cannot spend from.
    if (*address != key.address) return std::unexpected(WalletError::corrupt_wallet_file("imported key/address mismatch"));
    // An imported key lies on no derivation chain, so it has no index.
    auto registered = register_address(wallet, secret.span(), AddressKind::Imported, std::nullopt);
    if (!registered) return std::unexpected(registered.error());
    return {};
}

bool secret_text_equal(std::string_view a, std::string_view b) noexcept
{
    // Texts of different length return at once, so ct_equal is handed two ranges of the same size.
    if (a.size() != b.size()) return false;
    return platform::ct_equal({reinterpret_cast<const std::uint8_t*>(a.data()), a.size()},
                              {reinterpret_cast<const std::uint8_t*>(b.data()), b.size()});
}

}  // namespace

std::expected<Wallet, WalletError> create_wallet_file(const std::filesystem::path& path, std::string_view passphrase,
                                                      chain::Network network, const RpcConfig& rpc,
                                                      const platform::SecretString& phrase,
                                                      std::optional<std::uint32_t> birthday)
{
    // Settings and passphrase are checked before the lock is taken, so bad input leaves nothing
    // behind at the path.
    if (auto ok = check_node_url(rpc); !ok) return std::unexpected(ok.error());
    if (passphrase.empty()) return std::unexpected(WalletError::internal("passphrase must not be empty"));
    if (file_exists_at(path)) return std::unexpected(WalletError::file_exists(path));
    auto lock = lock_wallet_file(path);
    if (!lock) return std::unexpected(lock.error());
    // Another creator may have finished between the first look and the lock.
    if (file_exists_at(path)) return std::unexpected(WalletError::file_exists(path));

    // The node is asked only when no birthday was given, and only once the lock is held. The lower
    // bound turns a birthday of 0 into 1.
    const std::uint32_t start = std::max<std::uint32_t>(birthday ? *birthday : birthday_from_node(rpc), 1);

    WalletData data;
    // A clone, because the caller keeps the phrase: create_wallet returns it next to the wallet.
    data.seed_phrase = phrase.clone();
    data.network = network;
    data.rpc = rpc;
    // The first external address counts as issued from the start, so build_wallet_state registers
    // index 0 and a new wallet has one address. The internal chain starts with none.
    data.next_external = 1;
    data.next_internal = 0;
    data.sapling = SaplingState::create(start);

    // The Wallet saves into the real file the lock guards: through a link,
    // the file it points to.
    auto wallet = build_wallet_state(lock->file, passphrase, std::move(data), std::move(lock->lock));
    if (!wallet) return std::unexpected(wallet.error());
    // On failure the Wallet is dropped here, which releases the lock.
    if (auto saved = save_wallet(*wallet); !saved) return std::unexpected(saved.error());
    return wallet;
}

std::expected<CreatedWallet, WalletError> create_wallet(const std::filesystem::path& path, std::string_view passphrase,
                                                        chain::Network network, const RpcConfig& rpc)
{
    platform::SecretString phrase = generate_phrase();  // wiped by its destructor on failure
    // A phrase generated just now has no earlier payments, so no birthday is passed and the scan
    // starts just above the node's tip.
    auto wallet = create_wallet_file(path, passphrase, network, rpc, phrase, std::nullopt);
    if (!wallet) return std::unexpected(wallet.error());
    return CreatedWallet{std::move(*wallet), std::move(phrase)};
}

std::expected<Wallet, WalletError> restore_from_phrase(const std::filesystem::path& path, std::string_view passphrase,
                                                       std::string_view phrase, chain::Network network,
                                                       const RpcConfig& rpc, std::optional<std::uint32_t> birthday)
{
    // The normalised form is what gets stored, and phrase_matches relies on that when it compares
    // later input with it.
    auto normalized = normalize_phrase(phrase);
    if (!normalized) return std::unexpected(normalized.error());
    // A restored phrase may have old payments, so a missing birthday means height 1 here and not
    // the node's tip. Passing a value also keeps the node from being asked.
    return create_wallet_file(path, passphrase, network, rpc, *normalized,
                              std::max<std::uint32_t>(birthday.value_or(1), 1));
}

std::expected<Wallet, WalletError> open_wallet(const std::filesystem::path& path, std::string_view passphrase)
{
    // The lock comes first, so a second program fails without reading the file.
    auto lock = lock_wallet_file(path);
    if (!lock) return std::unexpected(lock.error());
    // Every early return below drops the lock, which releases it.
    auto loaded = load_locked_wallet_file(*lock, passphrase);
    if (!loaded) return std::unexpected(loaded.error());
    auto data = read_wallet_data(loaded->plaintext.span());
    // Cleared before the result is tested, so the decrypted text goes on the failure path as well.
    loaded->plaintext.clear();
    if (!data) return std::unexpected(WalletError::corrupt_wallet_file(std::move(data.error())));
    // Keys and addresses are derived for the network named in the decrypted data, so it has to
    // agree with the one the loader reported for the file.
    if (data->network != loaded->network) return std::unexpected(WalletError::corrupt_wallet_file("network mismatch"));
    return build_wallet_state(lock->file, passphrase, std::move(*data), std::move(lock->lock));
}

std::expected<Wallet, WalletError> build_wallet_state(const std::filesystem::path& path, std::string_view passphrase,
                                                      WalletData data, platform::FileLock lock)
{
    // A file without Sapling state scans from height 1.
    if (!data.sapling) data.sapling = SaplingState::create(1);
    // A stored phrase that does not normalise stops the opening here, before any key is derived.
    auto normalized = normalize_phrase(data.seed_phrase.view());
    if (!normalized) return std::unexpected(normalized.error());
    const chain::Network network = data.network;
    // The lambda confines the seed to the Sapling key derivation, so it is destroyed before the
    // Wallet is put together.
    SaplingAccountKeys keys = [&] {
        const platform::SecretBytes seed = seed_from_phrase(*normalized);
        return sapling_account_key(network, seed.span());
    }();
    *normalized = platform::SecretString();  // the move wipes the normalised phrase

    // The key map and address list start empty and are filled below. With node_checked false the
    // first sync asks for the full node check, and sync_before_send starts out set. Designated
    // initialisers have to follow the member order of Wallet.
    Wallet wallet{
        .data = std::move(data),
        .path = path,
        .lock = std::move(lock),
        .passphrase = platform::SecretString(passphrase),
        .keys = std::move(keys),
        .key_map = {},
        .addresses = {},
        .address_cache = {},
        .previews = {},
        .node = std::nullopt,
        .node_checked = false,
        .scan_progress = std::make_shared<ScanProgress>(),
        .sapling_generation = 0,
        .sync_memory = {},
        .sync_before_send = true,
        .allow_unshielded_coinbase = false,
    };

    // From here a failure drops the partly built Wallet, which closes the lock.
    auto seed = wallet_seed(wallet);
    if (!seed) return std::unexpected(seed.error());
    // The order of these steps fixes the order of wallet.addresses: external by index, then
    // internal by index, then imported keys as stored.
    if (auto ok = register_chain(wallet, seed->span(), EXTERNAL_CHAIN, wallet.data.next_external, AddressKind::External);
        !ok)
        return std::unexpected(ok.error());
    if (auto ok = register_chain(wallet, seed->span(), INTERNAL_CHAIN, wallet.data.next_internal, AddressKind::Internal);
        !ok)
        return std::unexpected(ok.error());
    // Imported keys bring their own secrets, so the seed is cleared before they are registered.
    seed->clear();
    // Registered last, so an imported key that equals a derived one leaves the derived entry with
    // its kind and index in place.
    for (const ImportedKey& key : wallet.data.imported)
        if (auto ok = register_imported(wallet, key); !ok) return std::unexpected(ok.error());
    return wallet;
}

std::expected<std::string, WalletError> register_address(Wallet& wallet, std::span<const std::uint8_t> secret,
                                                         AddressKind kind, std::optional<std::uint32_t> index)
{
    auto address = secret_key_address(wallet.data.network, secret);
    if (!address) return std::unexpected(address.error());
    // A known address succeeds without change: the first entry keeps its kind and index, and the
    // list gets no duplicate.
    if (wallet.key_map.contains(*address)) return address;
    // The list keeps the order and the map keeps the secret. Both grow together here, so an
    // address added to one alone would be queried without a key or never be queried.
    wallet.addresses.push_back(*address);
    wallet.key_map.emplace(*address, KeyEntry{.index = index, .secret = platform::SecretBytes(secret), .kind = kind});
    return address;
}

std::expected<void, WalletError> save_wallet(const Wallet& wallet)
{
    auto text = write_wallet_data(wallet.data);  // a SecretString: wiped on every path
    if (!text) return std::unexpected(text.error());
    // The whole of wallet.data is written at each save, under the passphrase held since opening,
    // so callers do not have to supply it again.
    return save_wallet_file(wallet.path, wallet.data.network, wallet.passphrase.view(), text->bytes());
}

std::expected<platform::SecretBytes, WalletError> wallet_seed(const Wallet& wallet)
{
    // The seed is derived anew at each call and belongs to the caller, who should clear it early,
    // as prepare_sync and build_wallet_state do.
    auto normalized = normalize_phrase(wallet.data.seed_phrase.view());
    if (!normalized) return std::unexpected(normalized.error());
    return seed_from_phrase(*normalized);
}

bool phrase_matches(const Wallet& wallet, std::string_view phrase)
{
    // Input that does not normalise simply does not match. The stored text is compared as it
    // stands, so it must already be in normalised form.
    auto normalized = normalize_phrase(phrase);
    if (!normalized) return false;
    return secret_text_equal(normalized->view(), wallet.data.seed_phrase.view());
}

std::expected<void, WalletError> check_phrase(std::string_view phrase)
{
    // The same test that restore_from_phrase makes first, with the result dropped, so a phrase
    // accepted here is not refused there for its form.
    auto normalized = normalize_phrase(phrase);
    if (!normalized) return std::unexpected(normalized.error());
    return {};
}

std::expected<platform::SecretString, WalletError> phrase_for_passphrase(const Wallet& wallet,
                                                                        std::string_view passphrase)
{
    // Compared with the passphrase held in memory, so the file is neither read nor decrypted for
    // this.
    if (!secret_text_equal(passphrase, wallet.passphrase.view()))
        return std::unexpected(WalletError::wrong_passphrase());
    return normalize_phrase(wallet.data.seed_phrase.view());
}

std::unordered_set<std::string> pending_spent_outpoints(std::span<const PendingTx> pending)
{
    std::unordered_set<std::string> spent;
    // Built afresh from the list at each call, so dropping a settled transaction in
    // apply_sync_results releases its inputs without further bookkeeping. An empty list gives an
    // empty set, and an outpoint named twice appears once.
    for (const PendingTx& tx : pending) spent.insert(tx.inputs.begin(), tx.inputs.end());
    return spent;
}

}  // namespace wallet
