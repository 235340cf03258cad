#pragma once
// Unspent transparent outputs as the node's address index reports them, and
// as the wallet stores them.

#include <cstdint>
#include <string>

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

}  // namespace wallet
