#include "wallet/src/rpc/methods.hpp"

#include <unordered_set>

#include "wallet/src/records/node_answers.hpp"

namespace wallet {

namespace {

nlohmann::json address_array(const std::vector<std::string>& addresses, std::size_t from, std::size_t to)
{
    nlohmann::json out = nlohmann::json::array();
    for (std::size_t i = from; i < to; ++i) out.push_back(addresses[i]);
    return out;
}

// {"addresses":[..],"end":end,"start":start}: the writer orders member names,
// and these are in that order already.
nlohmann::json address_range_params(nlohmann::json addresses, std::uint32_t start, std::uint32_t end)
{
    nlohmann::json object = nlohmann::json::object();
    object["addresses"] = std::move(addresses);
    object["end"] = end;
    object["start"] = start;
    return nlohmann::json::array({std::move(object)});
}

}  // namespace

std::expected<std::string, WalletError> get_block_hash(RpcClient& client, std::uint32_t height)
{
    auto result = client.call("getblockhash", nlohmann::json::array({height}));
    if (!result) return std::unexpected(result.error());
    if (!result->is_string()) return std::unexpected(WalletError::internal("bad getblockhash"));
    return result->get<std::string>();
}

std::expected<std::uint32_t, WalletError> get_tip_height(RpcClient& client)
{
    auto result = client.call("getblockchaininfo", nlohmann::json::array());
    if (!result) return std::unexpected(result.error());
    if (result->is_object())
        if (auto it = result->find("blocks"); it != result->end())
            if (auto blocks = json_non_negative_integer(*it)) return static_cast<std::uint32_t>(*blocks);
    return std::unexpected(WalletError::internal("getblockchaininfo without blocks"));
}

std::expected<nlohmann::json, WalletError> get_blockchain_info(RpcClient& client)
{
    return client.call("getblockchaininfo", nlohmann::json::array());
}

std::expected<std::vector<std::string>, WalletError> get_raw_mempool(RpcClient& client)
{
    auto result = client.call("getrawmempool", nlohmann::json::array());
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
    std::unordered_set<std::string> seen;
    for (std::size_t from = 0; from < addresses.size(); from += ADDRESS_CHUNK) {
        const std::size_t to = std::min(addresses.size(), from + ADDRESS_CHUNK);
        auto result = client.call("getaddresstxids", address_range_params(address_array(addresses, from, to), start, end));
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
    std::vector<NodeUtxo> out;
    for (std::size_t from = 0; from < addresses.size(); from += ADDRESS_CHUNK) {
        const std::size_t to = std::min(addresses.size(), from + ADDRESS_CHUNK);
        nlohmann::json object = nlohmann::json::object();
        object["addresses"] = address_array(addresses, from, to);
        auto result = client.call("getaddressutxos", nlohmann::json::array({std::move(object)}));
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
    auto result = client.call_once("sendrawtransaction", nlohmann::json::array({std::string(raw_hex)}));
    if (!result) {
        const WalletError& e = result.error();
        if (e.kind() == WalletErrorKind::Rpc && e.text().find("already exists in mempool") != std::string::npos)
            return std::string(txid);
        return std::unexpected(e);
    }
    if (!result->is_string()) return std::unexpected(WalletError::internal("bad sendrawtransaction"));
    return result->get<std::string>();
}

std::vector<RpcCall> getrawtransaction_calls(const std::vector<std::string>& txids)
{
    std::vector<RpcCall> calls;
    calls.reserve(txids.size());
    for (const std::string& txid : txids) calls.push_back({"getrawtransaction", nlohmann::json::array({txid, 1})});
    return calls;
}

std::vector<RpcCall> getaddresstxids_calls(const std::vector<WindowAddress>& window, std::uint32_t end)
{
    std::vector<RpcCall> calls;
    calls.reserve(window.size());
    for (const WindowAddress& w : window)
        calls.push_back({"getaddresstxids", address_range_params(nlohmann::json::array({w.address}), 1, end)});
    return calls;
}

}  // namespace wallet
