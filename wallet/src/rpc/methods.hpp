#pragma once
// The node's JSON-RPC methods that the wallet uses, as typed operations on
// RpcClient, and the builders of the calls that go out in batches.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "wallet/src/error.hpp"
#include "wallet/src/records/node_utxo.hpp"
#include "wallet/src/records/window_address.hpp"
#include "wallet/src/rpc/client.hpp"

namespace wallet {

// The most addresses sent in one address-index request.
inline constexpr std::size_t ADDRESS_CHUNK = 200;

// getblockhash [height]: the hash text exactly as the node gives it.
[[nodiscard]] std::expected<std::string, WalletError> get_block_hash(RpcClient& client, std::uint32_t height);

// Whether the node's chain, asked now, holds the block of `hash` at the
// height (getblockhash).
[[nodiscard]] std::expected<bool, WalletError> node_holds_block(RpcClient& client, std::uint32_t height,
                                                                std::string_view hash);

// getblockchaininfo []: the node's "blocks" (tip_height_of).
[[nodiscard]] std::expected<std::uint32_t, WalletError> get_tip_height(RpcClient& client);

// The "blocks" of a getblockchaininfo answer: Internal "getblockchaininfo
// without blocks" when it is no non-negative integer, and "getblockchaininfo
// blocks out of range: " with the number when no 32-bit height holds it.
[[nodiscard]] std::expected<std::uint32_t, WalletError> tip_height_of(const json::Value& info);

// getblockchaininfo []: the whole answer.
[[nodiscard]] std::expected<json::Value, WalletError> get_blockchain_info(RpcClient& client);

// getrawmempool []: the txids in the node's order.
[[nodiscard]] std::expected<std::vector<std::string>, WalletError> get_raw_mempool(RpcClient& client);

// getaddresstxids, 200 addresses per request: every txid once, in the order
// first seen. No addresses: no request.
[[nodiscard]] std::expected<std::vector<std::string>, WalletError> get_address_txids(
    RpcClient& client, const std::vector<std::string>& addresses, std::uint32_t start, std::uint32_t end);

// getaddressutxos, 200 addresses per request: every record of every chunk.
[[nodiscard]] std::expected<std::vector<NodeUtxo>, WalletError> get_address_utxos(
    RpcClient& client, const std::vector<std::string>& addresses);

// sendrawtransaction [hex], never repeated after a time-out or server error.
// A transaction the node already holds counts as sent: the caller's txid is
// returned then.
[[nodiscard]] std::expected<std::string, WalletError> send_raw_transaction(RpcClient& client, std::string_view raw_hex,
                                                                           std::string_view txid);

// getrawtransaction [txid, 1] per txid, in order.
[[nodiscard]] std::vector<RpcCall> getrawtransaction_calls(const std::vector<std::string>& txids);

// getaddresstxids [{"addresses":[a],"end":end,"start":1}] per window address.
[[nodiscard]] std::vector<RpcCall> getaddresstxids_calls(const std::vector<WindowAddress>& window, std::uint32_t end);

}  // namespace wallet
