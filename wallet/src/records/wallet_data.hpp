#pragma once
// WalletData: the persistent wallet record, the clear text of the wallet
// file, with its parts ImportedKey, PendingTx and TransparentState.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "chain_protocol/src/value/network.hpp"
#include "platform/src/secret.hpp"
#include "wallet/src/error.hpp"
#include "wallet/src/json/reader.hpp"
#include "wallet/src/json/writer.hpp"
#include "wallet/src/records/node_utxo.hpp"
#include "wallet/src/records/rpc_config.hpp"
#include "wallet/src/records/sapling_records.hpp"

namespace wallet {

struct ImportedKey {
    platform::SecretString secret_hex;  // 64 lowercase hex digits
    std::string address;                // P2PKH on the wallet's network
    std::optional<std::string> label;

    ImportedKey clone() const { return {secret_hex.clone(), address, label}; }
    bool operator==(const ImportedKey& o) const
    {
        return secret_hex.view() == o.secret_hex.view() && address == o.address && label == o.label;
    }
};

struct PendingTx {
    std::string txid;
    std::vector<std::string> inputs;  // outpoint keys "<txid>:<index>"
    std::string to;
    std::uint64_t amount = 0;
    std::uint64_t fee = 0;
    std::uint64_t change = 0;
    std::optional<std::string> change_address;
    std::uint32_t expiry_height = 0;
    std::uint64_t created = 0;
    std::vector<std::string> nullifiers;
    std::uint64_t shielded_change = 0;

    bool operator==(const PendingTx&) const = default;
};

struct TransparentState {
    std::uint32_t height = 0;
    std::vector<StoredUtxo> utxos;
    TxMap txs;

    bool operator==(const TransparentState&) const = default;
};

struct WalletData {
    platform::SecretString seed_phrase;
    chain::Network network = chain::Network::Testnet;
    RpcConfig rpc;
    std::uint32_t next_external = 0;
    std::uint32_t next_internal = 0;
    std::vector<ImportedKey> imported;
    std::map<std::string, std::string> labels;
    std::vector<PendingTx> pending;
    std::map<std::string, bool> coinbase_cache;
    std::optional<SaplingState> sapling;
    TransparentState transparent;

    WalletData clone() const;
    bool operator==(const WalletData& o) const;
};

// The compact JSON text of the record (it holds the recovery phrase: the
// buffer wipes itself). Fails (Internal) only for a cookie path without a
// UTF-8 form.
[[nodiscard]] std::expected<platform::SecretString, WalletError> write_wallet_data(const WalletData& data);

// Reads the decrypted text; the failure is the reader's message with
// " at line L column C".
[[nodiscard]] std::expected<WalletData, std::string> read_wallet_data(std::span<const std::uint8_t> text);

void write_transparent_state(json::Writer& w, const TransparentState& state);
json::Result<TransparentState> read_transparent_state(json::Reader& r);
json::Result<ImportedKey> read_imported_key(json::Reader& r);
json::Result<PendingTx> read_pending_tx(json::Reader& r);
json::Result<std::map<std::string, std::string>> read_labels(json::Reader& r);
json::Result<std::map<std::string, bool>> read_coinbase_cache(json::Reader& r);
void write_sapling_member(json::Writer& w, const std::optional<SaplingState>& sapling);
void write_coinbase_cache_member(json::Writer& w, const std::map<std::string, bool>& cache);

}  // namespace wallet
