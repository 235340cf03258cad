/*
 * Works out which window addresses are used by joining two sets of node answers. The txids named
 * per address go into named, their sorted union into wanted, and each transaction fetched for that
 * union is reduced by touched_addresses to the addresses it involves. An index is reported only
 * when a named transaction also touches its address. named runs parallel to window, so the two
 * must keep the same order.
 */
#include "wallet/src/wallet/window_use.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <span>

#include "chain_protocol/src/value/txid.hpp"
#include "wallet/src/keys/transparent.hpp"
#include "wallet/src/records/node_answers.hpp"
#include "wallet/src/rpc/methods.hpp"
#include "wallet/src/rpc/raw_transaction.hpp"

namespace wallet {

namespace {

// The data of the last operation of a script when that is a push; none for
// any other script, or one whose push runs past its end.
std::optional<std::span<const std::uint8_t>> last_push(std::span<const std::uint8_t> script)
{
    // Holds the push read last, so a signature script of 0x47, 71 bytes, 0x21, 33 bytes ends with
    // the 33-byte key here.
    std::optional<std::span<const std::uint8_t>> last;
    std::size_t at = 0;
    while (at < script.size()) {
        const std::uint8_t op = script[at++];
        std::size_t length = 0;
        std::size_t length_bytes = 0;
        if (op <= 0x4b)
            length = op;
        else if (op == 0x4c)
            length_bytes = 1;
        else if (op == 0x4d)
            length_bytes = 2;
        else if (op == 0x4e)
            length_bytes = 4;
        else {
            // An opcode above 0x4e is not a data push, so it cancels the push before it: 0x21, 33
            // bytes, 0xac yields none.
            last.reset();
            continue;
        }
        // at never exceeds script.size(), so this subtraction cannot wrap, while at plus a huge
        // length could.
        if (length_bytes > script.size() - at) return std::nullopt;
        // The length is little-endian: 0x4d 0x21 0x00 gives 0x21 | 0x00 << 8 = 33. For a direct
        // push the loop runs zero times and length stays op.
        for (std::size_t i = 0; i < length_bytes; ++i) length |= std::size_t{script[at + i]} << (8 * i);
        at += length_bytes;
        if (length > script.size() - at) return std::nullopt;
        last = script.subspan(at, length);
        at += length;
    }
    return last;
}

}  // namespace

std::vector<std::string> touched_addresses(chain::Network network, const protocol::tx::Transaction& tx)
{
    std::vector<std::string> out;
    for (const auto& output : tx.outputs)
        if (auto address = script_address(network, output.script_pubkey)) out.push_back(std::move(*address));
    // A coinbase input spends no earlier output and its script holds free data, so a 33-byte push
    // there must not count as a key.
    if (tx.is_coinbase()) return out;
    for (const auto& input : tx.inputs) {
        const auto key = last_push(input.script_sig);
        // An input does not carry the address it spends from, so it is rebuilt from the key; 33
        // bytes is the compressed form. The size check must precede first<33>().
        if (!key || key->size() != 33) continue;
        out.push_back(encode_t_address(network, pubkey_hash(key->first<33>())));
    }
    return out;
}

std::expected<std::vector<UsedWindowIndex>, WalletError> used_window_addresses(
    RpcClient& client, chain::Network network, const std::vector<WindowAddress>& window, std::uint32_t end)
{
    std::vector<std::string> texts;
    texts.reserve(window.size());
    for (const WindowAddress& w : window) texts.push_back(w.address);
    auto any = get_address_txids(client, texts, 1, end);
    if (!any) return std::unexpected(any.error());
    if (any->empty()) return std::vector<UsedWindowIndex>{};

    auto answers = client.call_batch(getaddresstxids_calls(window, end));
    if (!answers) return std::unexpected(answers.error());
    std::vector<std::vector<std::string>> named(window.size());
    std::vector<std::string> wanted;
    // An answer list shorter than the window leaves the remaining named entries empty, and those
    // addresses count as unused.
    for (std::size_t i = 0; i < window.size() && i < answers->size(); ++i) {
        const auto& answer = (*answers)[i];
        if (!answer) return std::unexpected(answer.error());
        auto txids = strings_from_json(*answer);
        if (!txids) return std::unexpected(WalletError::internal("getaddresstxids: " + txids.error()));
        named[i] = std::move(*txids);
        wanted.insert(wanted.end(), named[i].begin(), named[i].end());
    }
    // std::unique drops only adjacent repeats, so the sort must come first. A transaction named
    // for two addresses is then fetched once.
    std::ranges::sort(wanted);
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    if (wanted.empty()) return std::vector<UsedWindowIndex>{};

    auto raws = client.call_batch(getrawtransaction_calls(wanted));
    if (!raws) return std::unexpected(raws.error());
    std::map<std::string, std::vector<std::string>, std::less<>> touched;  // txid -> addresses
    for (std::size_t i = 0; i < wanted.size() && i < raws->size(); ++i) {
        const auto& answer = (*raws)[i];
        if (!answer) return std::unexpected(answer.error());
        auto read = transaction_from_raw(*answer);
        if (!read) return std::unexpected(WalletError::internal("transaction " + wanted[i] + ": " + read.error().text()));
        if (chain::txid_hex(read->txid) != wanted[i]) continue;
        touched.emplace(wanted[i], touched_addresses(network, read->tx));
    }

    std::vector<UsedWindowIndex> used;
    for (std::size_t i = 0; i < window.size(); ++i) {
        const bool seen = std::ranges::any_of(named[i], [&](const std::string& txid) {
            auto tx = touched.find(txid);
            return tx != touched.end() && std::ranges::count(tx->second, window[i].address) > 0;
        });
        if (seen) used.emplace_back(window[i].chain, window[i].index);
    }
    return used;
}

}  // namespace wallet
