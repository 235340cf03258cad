#pragma once
// Which look-ahead addresses have history. The node's address index only
// names transactions: an address counts as used when the node also serves
// one of the transactions it names for that address, and that transaction
// pays the address or spends from it. A node that names a transaction for
// every address makes the wallet issue none.

#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "chain_protocol/src/value/network.hpp"
#include "protocol/src/transaction/transaction.hpp"
#include "wallet/src/error.hpp"
#include "wallet/src/records/window_address.hpp"
#include "wallet/src/rpc/client.hpp"

namespace wallet {

// A window address with history: (chain, index).
using UsedWindowIndex = std::pair<std::uint8_t, std::uint32_t>;

// The used window addresses, in window order. One getaddresstxids for the
// whole window; only when it names anything, one batch of getaddresstxids
// per address and one of getrawtransaction for the transactions they name.
// Error answers fail the query; a transaction whose bytes do not read fails
// it with Internal "transaction <txid>: <reason>"; one whose bytes have
// another txid is not the one named and counts for nothing.
[[nodiscard]] std::expected<std::vector<UsedWindowIndex>, WalletError> used_window_addresses(
    RpcClient& client, chain::Network network, const std::vector<WindowAddress>& window, std::uint32_t end);

// The transparent addresses a transaction pays (P2PKH and P2SH outputs)
// and spends from (inputs whose signature script ends with a push of a
// compressed public key), in that order, repeats kept.
std::vector<std::string> touched_addresses(chain::Network network, const protocol::tx::Transaction& tx);

}  // namespace wallet
