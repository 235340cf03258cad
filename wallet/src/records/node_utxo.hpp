#pragma once
// Unspent transparent outputs as the node's address index reports them, and
// as the wallet stores them.

#include <cstdint>
#include <string>

#include "wallet/src/json/reader.hpp"
#include "wallet/src/json/writer.hpp"

namespace wallet {

struct NodeUtxo {
    std::string address;
    std::string txid;  // display hex
    std::uint32_t output_index = 0;  // "outputIndex" in JSON
    std::string script;  // hex, as the node sends it
    std::uint64_t satoshis = 0;
    std::uint32_t height = 0;

    bool operator==(const NodeUtxo&) const = default;
};

struct StoredUtxo {
    NodeUtxo utxo;
    bool coinbase = false;

    bool operator==(const StoredUtxo&) const = default;
};

// NodeUtxo: an object with the node's member names, or an array of its six
// values. StoredUtxo: one flat object (the six members, then "coinbase");
// never an array.
void write_node_utxo(json::Writer& w, const NodeUtxo& utxo);
json::Result<NodeUtxo> read_node_utxo(json::Reader& r);
void write_stored_utxo(json::Writer& w, const StoredUtxo& utxo);
json::Result<StoredUtxo> read_stored_utxo(json::Reader& r);

}  // namespace wallet
