/*
 * Turns questions about the chain into JSON-RPC calls and the node's answers into C++ values. The
 * functions that send pass a failed call's error on unchanged, and an answer of the wrong form
 * becomes an internal error naming the method. Lookups go through RpcClient::call with its
 * retries, while a broadcast uses call_once. Long address lists are sent in chunks, and one failed
 * chunk fails the whole lookup. The two functions ending in _calls send nothing; they prepare
 * entries for RpcClient::call_batch.
 */
#include "wallet/src/rpc/methods.hpp"

#include <optional>
#include <unordered_set>
#include <utility>

#include "wallet/src/records/node_answers.hpp"

namespace wallet {

namespace {

// [{"addresses":[..],"end":end,"start":start}], or without "end" and
// "start" when there is no range.
RpcParams address_params(const std::vector<std::string>& addresses, std::size_t from, std::size_t to,
                         std::optional<std::pair<std::uint32_t, std::uint32_t>> range)
{
    // Takes the addresses from `from` up to but not including `to`, which must not exceed the
    // list's size. For {a, b, c} with from 1, to 3 and range {5, 9} the text is
    // [{"addresses":["b","c"],"end":9,"start":5}].
    json::Writer w;
    w.begin_array();
    w.begin_object();
    w.name("addresses");
    w.begin_array();
    for (std::size_t i = from; i < to; ++i) w.string(addresses[i]);
    w.end_array();
    if (range) {
        w.name("end");
        w.u64(range->second);
        w.name("start");
        w.u64(range->first);
    }
    w.end_object();
    w.end_array();
    return w.take();
}

}  // namespace

std::expected<std::string, WalletError> get_block_hash(RpcClient& client, std::uint32_t height)
{
    auto result = client.call("getblockhash", rpc_params(height));
    if (!result) return std::unexpected(result.error());
    auto hash = result->string();
    if (!hash) return std::unexpected(WalletError::internal("bad getblockhash"));
    return std::move(*hash);
}

std::expected<bool, WalletError> node_holds_block(RpcClient& client, std::uint32_t height, std::string_view hash)
{
    auto now = get_block_hash(client, height);
    if (!now) return std::unexpected(now.error());
    // An exact text comparison, so the caller's hash must use the node's letter case. False means
    // the node has another block at this height; a failed call is an error, never false.
    return *now == hash;
}

std::expected<std::uint32_t, WalletError> get_tip_height(RpcClient& client)
{
    auto result = client.call("getblockchaininfo", rpc_params());
    if (!result) return std::unexpected(result.error());
    return tip_height_of(*result);
}

// Works on an answer already held, such as one from get_blockchain_info, so the height can be read
// without another call. A missing "blocks" and one that is not a non-negative integer give the
// same error.
std::expected<std::uint32_t, WalletError> tip_height_of(const json::Value& info)
{
    std::optional<std::uint64_t> blocks;
    if (auto member = info.find("blocks")) blocks = member->non_negative_integer();
    if (!blocks) return std::unexpected(WalletError::internal("getblockchaininfo without blocks"));
    return node_u32(*blocks, "getblockchaininfo blocks");
}

std::expected<json::Value, WalletError> get_blockchain_info(RpcClient& client)
{
    return client.call("getblockchaininfo", rpc_params());
}

std::expected<std::vector<std::string>, WalletError> get_raw_mempool(RpcClient& client)
{
    auto result = client.call("getrawmempool", rpc_params());
    if (!result) return std::unexpected(result.error());
    auto txids = strings_from_json(*result);
    if (!txids) return std::unexpected(WalletError::internal("getrawmempool: " + txids.error()));
    return std::move(*txids);
}

std::expected<std::vector<std::string>, WalletError> get_address_txids(RpcClient& client,
                                                                        const std::vector<std::string>& addresses,
                                                                        std::uint32_t start, std::uint32_t end)
{
    std::vector<std::string> out;
    // A transaction that touches addresses in two chunks is reported by both, and only its first
    // appearance is kept. The result therefore follows chunk order, not one overall height order.
    std::unordered_set<std::string> seen;
    for (std::size_t from = 0; from < addresses.size(); from += ADDRESS_CHUNK) {
        // The last chunk may be shorter: 5 addresses in chunks of 2 would give 0 to 2, 2 to 4 and
        // 4 to 5. An empty list sends no call and returns an empty result.
        const std::size_t to = std::min(addresses.size(), from + ADDRESS_CHUNK);
        auto result = client.call("getaddresstxids", address_params(addresses, from, to, std::pair{start, end}));
        if (!result) return std::unexpected(result.error());
        auto txids = strings_from_json(*result);
        if (!txids) return std::unexpected(WalletError::internal("getaddresstxids: " + txids.error()));
        for (std::string& txid : *txids)
            if (seen.insert(txid).second) out.push_back(std::move(txid));
    }
    return out;
}

std::expected<std::vector<NodeUtxo>, WalletError> get_address_utxos(RpcClient& client,
                                                                     const std::vector<std::string>& addresses)
{
    // Nothing is filtered here, unlike in get_address_txids: an address listed in two chunks has
    // its outputs returned twice.
    std::vector<NodeUtxo> out;
    for (std::size_t from = 0; from < addresses.size(); from += ADDRESS_CHUNK) {
        const std::size_t to = std::min(addresses.size(), from + ADDRESS_CHUNK);
        auto result = client.call("getaddressutxos", address_params(addresses, from, to, std::nullopt));
        if (!result) return std::unexpected(result.error());
        auto utxos = node_utxos_from_json(*result);
        if (!utxos) return std::unexpected(WalletError::internal("getaddressutxos: " + utxos.error()));
        for (NodeUtxo& u : *utxos) out.push_back(std::move(u));
    }
    return out;
}

std::expected<std::string, WalletError> send_raw_transaction(RpcClient& client, std::string_view raw_hex,
                                                             std::string_view txid)
{
    // After a time-out the node may already hold the transaction, so a broadcast is not blindly
    // repeated as a lookup would be.
    auto result = client.call_once("sendrawtransaction", rpc_params(raw_hex));
    if (!result) {
        const WalletError& e = result.error();
        // The node already has this transaction, so the broadcast counts as done. The error
        // carries no id to return, so the caller's txid is used and must belong to raw_hex. The
        // test depends on the node's exact wording.
        if (e.kind() == WalletErrorKind::Rpc && e.text().find("already exists in mempool") != std::string::npos)
            return std::string(txid);
        return std::unexpected(e);
    }
    auto sent = result->string();
    if (!sent) return std::unexpected(WalletError::internal("bad sendrawtransaction"));
    return std::move(*sent);
}

std::vector<RpcCall> getrawtransaction_calls(const std::vector<std::string>& txids)
{
    std::vector<RpcCall> calls;
    calls.reserve(txids.size());
    // The 1 asks for the decoded object instead of plain hex. Calls keep the order of txids, so
    // entry i of the batch result belongs to txids[i].
    for (const std::string& txid : txids) calls.push_back({"getrawtransaction", rpc_params(txid, 1)});
    return calls;
}

// Each address gets its own call, so entry i of the batch result belongs to window[i]; one call
// for several addresses would not tell whose transactions they are. The range starts at height 1.
std::vector<RpcCall> getaddresstxids_calls(const std::vector<WindowAddress>& window, std::uint32_t end)
{
    std::vector<RpcCall> calls;
    calls.reserve(window.size());
    for (const WindowAddress& w : window)
        calls.push_back({"getaddresstxids", address_params({w.address}, 0, 1, std::pair{std::uint32_t{1}, end})});
    return calls;
}

}  // namespace wallet
