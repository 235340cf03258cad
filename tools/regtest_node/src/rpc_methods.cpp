/*
 * Answers the node's JSON-RPC calls: the method name is compared with one branch after another,
 * the parameters are turned into typed values, and the branch then reads the chain and mempool or
 * asks the node state to change them. Reads run as lambdas inside m_state.read, under its lock,
 * and return JSON by value, so no reference into the chain outlives the lock. That mutex is not
 * recursive, so a read lambda must not call back into m_state. Failures travel as Outcome errors
 * carrying the code and message for the client, and an unknown name falls through to the last
 * line.
 */
#include "tools/regtest_node/src/rpc_methods.hpp"

#include <algorithm>
#include <charconv>
#include <map>

#include "chain_protocol/src/value/consensus.hpp"
#include "chain_protocol/src/value/txid.hpp"
#include "protocol/src/transaction/digest.hpp"
#include "tools/regtest_node/src/addresses.hpp"
#include "tools/regtest_node/src/block_builder.hpp"

namespace regtest {

using nlohmann::json;
using namespace protocol;

namespace {

// Upper limit for one address-index request, counted before decoding and with duplicates: 1000
// entries pass, 1001 are refused.
constexpr std::size_t MAX_ADDRESSES = 1000;

// Block hashes, Sapling roots and nullifiers also use the txid text form, so ids in answers can be
// given back to chain::txid_from_hex.
std::string hex_id(const Hash32& h) { return chain::txid_hex(h); }

std::string branch_hex(chain::ConsensusBranch b)
{
    // Eight hex digits and the terminating zero; the %08x format keeps leading zeros, so the text
    // has a fixed width.
    char text[9];
    std::snprintf(text, sizeof(text), "%08x", chain::branch_id(b));
    return text;
}

// A missing parameter and an explicit null look the same to callers: both come back as null. This
// also covers params that are null as a whole, which call() lets through.
json param(const json& params, std::size_t i)
{
    if (!params.is_array() || i >= params.size()) return json();
    return params[i];
}

Outcome<std::uint64_t> unsigned_param(const json& params, std::size_t i, const char* name)
{
    const json v = param(params, i);
    // The JSON library keeps unsigned and signed integers apart. The unsigned case goes first
    // because a value above INT64_MAX would not survive the signed read below; the second test
    // takes a non-negative number stored as signed. So 5 passes, while -1, 5.0 and "5" give the
    // type error.
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
    return rpc_fail(RPC_TYPE_ERROR, std::string("Expected a non-negative integer for ") + name);
}

Outcome<std::string> string_param(const json& params, std::size_t i, const char* name)
{
    const json v = param(params, i);
    if (!v.is_string()) return rpc_fail(RPC_TYPE_ERROR, std::string("Expected a string for ") + name);
    return v.get<std::string>();
}

std::optional<std::uint32_t> decimal_height(const std::string& text)
{
    // UINT32_MAX, 4294967295, has ten digits, so longer text cannot be a plain height. Leading
    // zeros count towards the ten.
    if (text.empty() || text.size() > 10) return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Both tests are needed: from_chars reports 4294967296 as out of range through ec, but for
    // "12a" it succeeds with 12 and only the end pointer shows the leftover character. A sign is
    // not accepted for an unsigned value, so "-1" fails too.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A block named by its hash (64 hex digits) or its height (decimal text or
// a JSON integer).
Outcome<std::uint32_t> block_height_param(const Chain& chain, const json& v)
{
    std::optional<std::uint32_t> height;
    // A negative integer matches neither this branch nor the string one, so it ends in the type
    // error and not in the range error.
    if (v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0)) {
        const auto n = v.get<std::uint64_t>();
        // Checked before narrowing; otherwise 4294967296 would turn into height 0 and name a real
        // block.
        if (n <= UINT32_MAX) height = static_cast<std::uint32_t>(n);
        else return rpc_fail(RPC_INVALID_PARAMETER, "Block height out of range");
    } else if (v.is_string()) {
        const std::string text = v.get<std::string>();
        // The length alone decides: 64 characters are read as a hash, anything else as a decimal
        // height. The two cannot collide, since a height has at most ten characters.
        if (text.size() == 64) {
            const auto hash = chain::txid_from_hex(text);
            if (!hash) return rpc_fail(RPC_INVALID_PARAMETER, "hash must be hexadecimal");
            const auto h = chain.height_of(*hash);
            if (!h) return rpc_fail(RPC_INVALID_ADDRESS_OR_KEY, "Block not found");
            // A height found by hash comes from the chain itself, so it skips the tip check below.
            return *h;
        }
        height = decimal_height(text);
        if (!height) return rpc_fail(RPC_INVALID_PARAMETER, "Block height out of range");
    } else {
        return rpc_fail(RPC_TYPE_ERROR, "Expected a block hash or height");
    }
    // Callers pass the result straight to chain.block, tree_at and root_at, so a height above the
    // tip must stop here. The tip itself is allowed. The answer holds only while the caller keeps
    // the same read lock, because a later reorganisation can shorten the chain.
    if (*height > chain.tip_height()) return rpc_fail(RPC_INVALID_PARAMETER, "Block height out of range");
    return *height;
}

Outcome<std::vector<std::uint8_t>> address_script_param(const json& params, std::size_t i)
{
    // A missing or non-string address gives the type error -3; text that does not decode to a
    // transparent script gives -5.
    auto text = string_param(params, i, "address");
    if (!text) return std::unexpected(text.error());
    auto script = transparent_address_script(*text);
    if (!script) return rpc_fail(RPC_INVALID_ADDRESS_OR_KEY, "Invalid address");
    return *script;
}

// The "addresses" of an address-index request: an object with the list, or
// one address text.
Outcome<std::vector<std::pair<std::string, std::vector<std::uint8_t>>>> address_list(const json& params)
{
    const json first = param(params, 0);
    json list;
    // A single address text is wrapped into a list of one, so both request forms share the loop
    // below.
    if (first.is_string()) list = json::array({first});
    else if (first.is_object() && first.contains("addresses") && first["addresses"].is_array())
        list = first["addresses"];
    else
        return rpc_fail(RPC_INVALID_ADDRESS_OR_KEY, "Invalid address");
    if (list.size() > MAX_ADDRESSES) return rpc_fail(RPC_INVALID_PARAMETER, "too many addresses");
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> out;
    // One bad entry refuses the whole request, so no partial list is returned. The order of the
    // request is kept and an empty list gives an empty result. Each script stays paired with the
    // address text as the client wrote it, which getaddressutxos repeats in its answer.
    for (const auto& a : list) {
        if (!a.is_string()) return rpc_fail(RPC_INVALID_ADDRESS_OR_KEY, "Invalid address");
        auto script = transparent_address_script(a.get<std::string>());
        if (!script) return rpc_fail(RPC_INVALID_ADDRESS_OR_KEY, "Invalid address");
        out.emplace_back(a.get<std::string>(), std::move(*script));
    }
    return out;
}

// The block hashes of a mining call, as texts.
Outcome<json> hash_list(const Outcome<std::vector<Hash32>>& hashes)
{
    // A failed mining call keeps its own code and message. On success the hashes stay in the order
    // in which the node state returned them.
    if (!hashes) return std::unexpected(hashes.error());
    json out = json::array();
    for (const auto& h : *hashes) out.push_back(hex_id(h));
    return out;
}

// For display only: 150000000 becomes 1.5. A double cannot hold each decimal fraction exactly, so
// the answers also carry the whole number of zatoshis.
double coins(std::uint64_t zats) { return static_cast<double>(zats) / 100'000'000.0; }

json script_json(const std::vector<std::uint8_t>& script)
{
    json j{{"hex", chain::to_hex(script)}};
    if (const auto address = script_address_text(script)) {
        // A pay-to-pubkey-hash script is 25 bytes long; any other script that has an address text
        // is labelled as a script hash. A new address kind in script_address_text would need its
        // own case here.
        const bool p2pkh = script.size() == 25;
        j["type"] = p2pkh ? "pubkeyhash" : "scripthash";
        j["reqSigs"] = 1;
        j["addresses"] = json::array({*address});
    } else {
        j["type"] = "nonstandard";
    }
    return j;
}

// Builds the verbose form used by getrawtransaction and by getblock with verbosity 2. It needs the
// chain to look up the outputs being spent, so it must run under the read lock. Block fields such
// as the height are not set here; getrawtransaction adds them for mined transactions.
json transaction_json(const Chain& chain, const TxRecord& r)
{
    const tx::Transaction& t = r.tx;
    json vin = json::array();
    for (const auto& in : t.inputs) {
        // A coinbase input spends no earlier output, so it has no txid, index or value to report,
        // only its script bytes.
        if (t.is_coinbase()) {
            vin.push_back({{"coinbase", chain::to_hex(in.script_sig)}, {"sequence", in.sequence}});
            continue;
        }
        json j{{"txid", hex_id(in.prevout.txid)},
               {"vout", in.prevout.index},
               {"scriptSig", {{"hex", chain::to_hex(in.script_sig)}}},
               {"sequence", in.sequence}};
        // The lookup covers the chain only. When the spent output belongs to a transaction still
        // in the mempool, value, valueSat and address are left out, so clients must treat them as
        // optional.
        if (const auto place = chain.find_tx(in.prevout.txid)) {
            const auto& prev = chain.tx_at(*place).tx;
            // The index comes from the spending transaction, so it is compared with the number of
            // outputs before it is used.
            if (in.prevout.index < prev.outputs.size()) {
                const auto& out = prev.outputs[in.prevout.index];
                j["value"] = coins(out.value);
                j["valueSat"] = out.value;
                if (const auto a = script_address_text(out.script_pubkey)) j["address"] = *a;
            }
        }
        vin.push_back(std::move(j));
    }
    json vout = json::array();
    for (std::size_t n = 0; n < t.outputs.size(); ++n) {
        vout.push_back({{"value", coins(t.outputs[n].value)},
                        {"valueZat", t.outputs[n].value},
                        {"n", n},
                        {"scriptPubKey", script_json(t.outputs[n].script_pubkey)}});
    }
    char group[9];
    std::snprintf(group, sizeof(group), "%08x", t.version_group_id);
    json j{{"txid", hex_id(r.txid)},
           {"hex", chain::to_hex(r.bytes)},
           {"size", r.bytes.size()},
           {"overwintered", true},
           {"version", t.version},
           {"versiongroupid", group},
           {"locktime", t.lock_time},
           {"expiryheight", t.expiry_height},
           {"vin", std::move(vin)},
           {"vout", std::move(vout)}};
    // The separate digest of the authorising data belongs to the version 5 format; earlier
    // versions leave the field out.
    if (t.version == 5) j["authdigest"] = hex_id(tx::auth_digest(t));
    // Signed, unlike the output values: a positive balance leaves the Sapling pool and a negative
    // one enters it. Coins() takes an unsigned amount and would turn -1 into a huge number, hence
    // the division written out below. Without a Sapling part the balance is 0.
    const std::int64_t balance = t.sapling ? t.sapling->value_balance : 0;
    j["valueBalance"] = static_cast<double>(balance) / 100'000'000.0;
    j["valueBalanceZat"] = balance;
    // Both arrays are created even when there is no Sapling part, so clients find an empty list
    // instead of a missing field.
    j["vShieldedSpend"] = json::array();
    j["vShieldedOutput"] = json::array();
    if (t.sapling) {
        // The anchor and nullifier are written in the txid text form, cv and rk through plain
        // to_hex; a client comparing bytes has to respect the difference.
        for (const auto& s : t.sapling->spends)
            j["vShieldedSpend"].push_back({{"cv", chain::to_hex(s.cv)},
                                           {"anchor", hex_id(s.anchor)},
                                           {"nullifier", hex_id(s.nullifier)},
                                           {"rk", chain::to_hex(s.rk)}});
        for (const auto& o : t.sapling->outputs)
            j["vShieldedOutput"].push_back({{"cv", chain::to_hex(o.cv)},
                                            {"cmu", hex_id(o.cmu)},
                                            {"ephemeralKey", hex_id(o.ephemeral_key)}});
    }
    return j;
}

}  // namespace

json RpcMethods::health() const
{
    // Height and network_height both come from the tip under one lock, so they agree; the peer
    // count and the synced flag are constants.
    return m_state.read([](const Chain& chain, const Mempool&) {
        return json{{"height", chain.tip_height()},
                    {"peers", 0},
                    {"synced", true},
                    {"network_height", chain.tip_height()}};
    });
}

Outcome<json> RpcMethods::call(const std::string& method, const json& params)
{
    // Null params are accepted as an empty list, since param() then yields null for each index.
    // Named parameters in an object are refused.
    if (!params.is_array() && !params.is_null()) return rpc_fail(RPC_INVALID_REQUEST, "Params must be an array");

    if (method == "getblockchaininfo") {
        return m_state.read([](const Chain& chain, const Mempool&) {
            const std::uint32_t tip = chain.tip_height();
            json upgrades = json::object();
            // NU6 is listed with activation height 1, so a chain holding only block 0 reports it
            // as pending.
            upgrades[branch_hex(chain::ConsensusBranch::Nu6)] = {
                {"name", "NU6"}, {"activationheight", 1}, {"status", tip >= 1 ? "active" : "pending"}};
            return json{{"chain", "test"},
                        {"blocks", tip},
                        {"headers", tip},
                        {"bestblockhash", hex_id(chain.tip().hash)},
                        {"difficulty", 1.0},
                        {"verificationprogress", 1.0},
                        {"chainwork", "0000000000000000000000000000000000000000000000000000000000000000"},
                        {"pruned", false},
                        {"commitments", chain.tree_at(tip).size()},
                        {"upgrades", std::move(upgrades)},
                        {"consensus",
                         {{"chaintip", branch_hex(chain::branch_for_height(tip))},
                          {"nextblock", branch_hex(chain::branch_for_height(tip + 1))}}},
                        {"initial_block_download_complete", true}};
        });
    }
    if (method == "getblockcount") {
        return m_state.read([](const Chain& chain, const Mempool&) { return json(chain.tip_height()); });
    }
    if (method == "getbestblockhash") {
        return m_state.read([](const Chain& chain, const Mempool&) { return json(hex_id(chain.tip().hash)); });
    }
    if (method == "getblockhash") {
        const json v = param(params, 0);
        if (!v.is_number_integer()) return rpc_fail(RPC_TYPE_ERROR, "Expected an integer height");
        // The height is kept signed so that a negative number reaches the range check and gets the
        // range error instead of wrapping to a large height.
        const std::int64_t h = v.get<std::int64_t>();
        return m_state.read([h](const Chain& chain, const Mempool&) -> Outcome<json> {
            if (h < 0 || h > static_cast<std::int64_t>(chain.tip_height()))
                return rpc_fail(RPC_INVALID_PARAMETER, "Block height out of range");
            return json(hex_id(chain.block(static_cast<std::uint32_t>(h)).hash));
        });
    }
    if (method == "getblock") {
        std::uint64_t verbosity = 1;
        // Verbosity is optional and defaults to 1. A wrong type and a number above 2 give the same
        // range error.
        if (!param(params, 1).is_null()) {
            auto v = unsigned_param(params, 1, "verbosity");
            if (!v || *v > 2) return rpc_fail(RPC_INVALID_PARAMETER, "Verbosity must be in range 0 to 2");
            verbosity = *v;
        }
        const json which = param(params, 0);
        // Capturing by reference is fine because read() runs the lambda before it returns. The
        // height is resolved inside, so the lookup and the block data come from one state of the
        // chain.
        return m_state.read([&](const Chain& chain, const Mempool&) -> Outcome<json> {
            auto height = block_height_param(chain, which);
            if (!height) return std::unexpected(height.error());
            const BlockRecord& b = chain.block(*height);
            // 0 answers the raw block as hex, 1 an object with txids, and 2 the same object with
            // full transactions.
            if (verbosity == 0) return json(chain::to_hex(b.bytes));
            json txids = json::array();
            for (const auto& r : b.txs) txids.push_back(verbosity == 2 ? transaction_json(chain, r) : json(hex_id(r.txid)));
            if (*height == 0) {
                // Block 0 keeps its one transaction only in its bytes: its id is the Merkle root.
                chain::Hash32 root{};
                // A block header starts with a 4-byte version and the 32-byte previous hash, so
                // the Merkle root fills bytes 36 to 67. With one transaction the root equals its
                // id. Even with verbosity 2, block 0 therefore lists only a txid.
                std::copy(b.bytes.begin() + 36, b.bytes.begin() + 68, root.begin());
                txids.push_back(hex_id(root));
            }
            json j{{"hash", hex_id(b.hash)},
                   {"confirmations", chain.tip_height() - *height + 1},
                   {"size", b.bytes.size()},
                   {"height", *height},
                   {"version", 4},
                   {"finalsaplingroot", hex_id(chain.root_at(*height))},
                   {"tx", std::move(txids)},
                   {"time", b.time},
                   {"bits", "200f0f0f"},
                   {"difficulty", 1.0}};
            if (*height > 0) j["previousblockhash"] = hex_id(b.prev_hash);
            // The tip has no successor, and asking the chain for the height above it would go past
            // its end.
            if (*height < chain.tip_height()) j["nextblockhash"] = hex_id(chain.block(*height + 1).hash);
            return j;
        });
    }
    if (method == "z_gettreestate") {
        const json which = param(params, 0);
        return m_state.read([&](const Chain& chain, const Mempool&) -> Outcome<json> {
            auto height = block_height_param(chain, which);
            if (!height) return std::unexpected(height.error());
            const auto& b = chain.block(*height);
            // The tree and root are taken at the block's own height, not at the tip, so a client
            // can continue scanning from that point. The Orchard state is the same constant for
            // each block.
            const auto& tree = chain.tree_at(*height);
            return json{{"hash", hex_id(b.hash)},
                        {"height", *height},
                        {"time", b.time},
                        {"sapling",
                         {{"commitments",
                           {{"finalRoot", hex_id(chain.root_at(*height))}, {"finalState", chain::to_hex(tree.serialize())}}}}},
                        {"orchard", {{"commitments", {{"finalState", "000000"}}}}}};
        });
    }
    if (method == "getrawtransaction") {
        auto text = string_param(params, 0, "txid");
        if (!text) return std::unexpected(text.error());
        const auto txid = chain::txid_from_hex(*text);
        if (!txid) return rpc_fail(RPC_INVALID_PARAMETER, "txid must be hexadecimal string (not '" + *text + "')");
        const json v = param(params, 1);
        // Accepts a JSON boolean or an integer, where any non-zero number means verbose. A missing
        // value or another type gives the raw hex.
        const bool verbose = (v.is_number_integer() && v.get<std::int64_t>() != 0) || (v.is_boolean() && v.get<bool>());
        return m_state.read([&](const Chain& chain, const Mempool& pool) -> Outcome<json> {
            // The mempool is searched before the chain. Its answer has no blockhash, height,
            // confirmations or time, and that absence tells a client that the transaction is still
            // waiting.
            if (const MempoolEntry* e = pool.find(*txid)) {
                if (!verbose) return json(chain::to_hex(e->record.bytes));
                return transaction_json(chain, e->record);
            }
            const auto place = chain.find_tx(*txid);
            if (!place)
                return rpc_fail(RPC_INVALID_ADDRESS_OR_KEY,
                                "No such mempool or blockchain transaction. Use gettransaction for wallet transactions.");
            const TxRecord& r = chain.tx_at(*place);
            if (!verbose) return json(chain::to_hex(r.bytes));
            json j = transaction_json(chain, r);
            const auto& b = chain.block(place->height);
            j["blockhash"] = hex_id(b.hash);
            j["height"] = place->height;
            // Same count as in getblock: a transaction in the tip block has 1 confirmation.
            j["confirmations"] = chain.tip_height() - place->height + 1;
            j["time"] = b.time;
            j["blocktime"] = b.time;
            return j;
        });
    }
    if (method == "getrawmempool") {
        return m_state.read([](const Chain&, const Mempool& pool) {
            json out = json::array();
            for (const auto& e : pool.entries()) out.push_back(hex_id(e.record.txid));
            return out;
        });
    }
    if (method == "getaddresstxids") {
        auto addresses = address_list(params);
        if (!addresses) return std::unexpected(addresses.error());
        const json first = param(params, 0);
        // The defaults cover the whole chain and remain for a single address text, which has no
        // place for a range.
        std::uint32_t start = 0, end = UINT32_MAX;
        if (first.is_object()) {
            const json s = first.value("start", json()), e = first.value("end", json());
            // Zero, negative or non-integer bounds leave the default in place, so an end of 0
            // means no upper limit.
            if (s.is_number_integer() && s.get<std::int64_t>() > 0) start = static_cast<std::uint32_t>(s.get<std::int64_t>());
            if (e.is_number_integer() && e.get<std::int64_t>() > 0) end = static_cast<std::uint32_t>(e.get<std::int64_t>());
            // Compared only when the client gave both bounds as integers. Equal bounds are allowed
            // and select a single height.
            if (e.is_number_integer() && s.is_number_integer() && end < start)
                return rpc_fail(RPC_INVALID_ADDRESS_OR_KEY, "End value is expected to be greater than start");
        }
        return m_state.read([&](const Chain& chain, const Mempool&) {
            std::vector<std::pair<std::uint32_t, Hash32>> all;
            for (const auto& [text, script] : *addresses)
                for (const auto& e : chain.script_txids(script))
                    if (e.first >= start && e.first <= end) all.push_back(e);
            // The entries were gathered address by address, so they need sorting into chain order.
            // The stable sort keeps the gathered order among transactions of the same height.
            std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            json out = json::array();
            std::set<Hash32> seen;
            for (const auto& [height, txid] : all)
                if (seen.insert(txid).second) out.push_back(hex_id(txid));
            return out;
        });
    }
    if (method == "getaddressutxos") {
        auto addresses = address_list(params);
        if (!addresses) return std::unexpected(addresses.error());
        const json first = param(params, 0);
        const bool chain_info = first.is_object() && first.value("chainInfo", false);
        return m_state.read([&](const Chain& chain, const Mempool&) {
            json utxos = json::array();
            for (const auto& [text, script] : *addresses)
                for (const auto& [outpoint, coin] : chain.script_utxos(script))
                    utxos.push_back({{"address", text},
                                     {"txid", hex_id(outpoint.txid)},
                                     {"outputIndex", outpoint.index},
                                     {"script", chain::to_hex(coin.out.script_pubkey)},
                                     {"satoshis", coin.out.value},
                                     {"height", coin.height}});
            // The shape of the answer depends on the request: a bare array by default, an object
            // with the tip's hash and height when chainInfo is true. The tip is read under the
            // same lock as the coins, so it is the block at which this list holds.
            if (!chain_info) return utxos;
            return json{{"utxos", utxos}, {"hash", hex_id(chain.tip().hash)}, {"height", chain.tip_height()}};
        });
    }
    if (method == "getpeerinfo") return json::array();
    if (method == "sendrawtransaction") {
        auto hex = string_param(params, 0, "hexstring");
        if (!hex) return std::unexpected(hex.error());
        auto bytes = chain::from_hex(*hex);
        // Text that is not hex is refused here with -22; decoding and checking the transaction is
        // left to submit, whose refusal goes back to the client unchanged.
        if (!bytes) return rpc_fail(RPC_DESERIALIZATION_ERROR, "TX decode failed");
        auto txid = m_state.submit(*bytes);
        if (!txid) return std::unexpected(txid.error());
        return json(hex_id(*txid));
    }

    // Control methods.
    if (method == "generatetoaddress") {
        auto count = unsigned_param(params, 0, "nblocks");
        if (!count) return std::unexpected(count.error());
        auto script = address_script_param(params, 1);
        if (!script) return std::unexpected(script.error());
        // Checked before the cast, which would otherwise turn 4294967296 into 0 blocks.
        if (*count > UINT32_MAX) return rpc_fail(RPC_INVALID_PARAMETER, "too many blocks at once");
        auto hashes = m_state.generate(static_cast<std::uint32_t>(*count), *script);
        return hash_list(hashes);
    }
    if (method == "invalidateblock") {
        auto text = string_param(params, 0, "blockhash");
        if (!text) return std::unexpected(text.error());
        const auto hash = chain::txid_from_hex(*text);
        // Text that is not a valid hash gets the same answer as a block that does not exist.
        if (!hash) return rpc_fail(RPC_INVALID_ADDRESS_OR_KEY, "Block not found");
        if (auto ok = m_state.invalidate(*hash); !ok) return std::unexpected(ok.error());
        return json();
    }
    if (method == "regtest_paysapling") {
        auto text = string_param(params, 0, "address");
        if (!text) return std::unexpected(text.error());
        const auto to = sapling_address(*text);
        if (!to) return rpc_fail(RPC_INVALID_ADDRESS_OR_KEY, "Invalid Sapling address");
        auto value = unsigned_param(params, 1, "zatoshis");
        if (!value) return std::unexpected(value.error());
        sapling::Memo memo{};
        // The marker byte followed by zeros stands when the memo is missing, null or an empty
        // text.
        memo[0] = 0xF6;  // no memo
        const json m = param(params, 2);
        if (m.is_string()) {
            const std::string memo_text = m.get<std::string>();
            // The size is counted in bytes of the UTF-8 text, so characters outside ASCII use up
            // more than one of the 512.
            if (memo_text.size() > memo.size()) return rpc_fail(RPC_INVALID_PARAMETER, "memo is longer than 512 bytes");
            if (!memo_text.empty()) {
                // Clears the marker byte before copying, so the text is padded with zeros: "hi"
                // becomes 0x68 0x69 and 510 zero bytes.
                memo.fill(0);
                std::copy(memo_text.begin(), memo_text.end(), memo.begin());
            }
        } else if (!m.is_null()) {
            return rpc_fail(RPC_TYPE_ERROR, "Expected a string for memo");
        }
        auto paid = m_state.pay_sapling(*to, *value, memo);
        if (!paid) return std::unexpected(paid.error());
        return json{{"txid", hex_id(paid->txid)}, {"blockhash", hex_id(paid->block_hash)}};
    }
    if (method == "regtest_mineforeign") {
        auto count = unsigned_param(params, 0, "count");
        if (!count) return std::unexpected(count.error());
        auto outputs = unsigned_param(params, 1, "outputs");
        if (!outputs) return std::unexpected(outputs.error());
        if (*count > UINT32_MAX) return rpc_fail(RPC_INVALID_PARAMETER, "too many blocks at once");
        auto hashes = m_state.mine_load_blocks(static_cast<std::uint32_t>(*count), *outputs);
        return hash_list(hashes);
    }
    if (method == "regtest_reorg") {
        auto depth = unsigned_param(params, 0, "depth");
        if (!depth) return std::unexpected(depth.error());
        auto count = unsigned_param(params, 1, "count");
        if (!count) return std::unexpected(count.error());
        auto script = address_script_param(params, 2);
        if (!script) return std::unexpected(script.error());
        const json with = param(params, 3);
        // Only a literal false keeps the mempool out of the new branch. A missing value, null or a
        // non-boolean such as 0 counts as true.
        const bool include_mempool = !with.is_boolean() || with.get<bool>();
        // Both numbers are checked before either is narrowed, since a wrapped depth would take off
        // a different number of blocks than asked.
        if (*depth > UINT32_MAX || *count > UINT32_MAX) return rpc_fail(RPC_INVALID_PARAMETER, "too many blocks");
        auto hashes = m_state.reorganise(static_cast<std::uint32_t>(*depth), static_cast<std::uint32_t>(*count),
                                         *script, include_mempool);
        return hash_list(hashes);
    }
    if (method == "regtest_fault") {
        auto name = string_param(params, 0, "kind");
        if (!name) return std::unexpected(name.error());
        // Clearing needs no count, so it is handled before the name is looked up as a fault kind.
        if (*name == "clear") {
            m_faults.clear();
            return json();
        }
        const auto kind = fault_kind_from_name(*name);
        if (!kind) return rpc_fail(RPC_INVALID_PARAMETER, "unknown fault kind " + *name);
        auto count = unsigned_param(params, 1, "count");
        if (!count) return std::unexpected(count.error());
        Fault fault;
        fault.kind = *kind;
        // Only these two kinds carry a value, and for them it is required; for other kinds a third
        // parameter is ignored.
        if (*kind == FaultKind::Status || *kind == FaultKind::Delay) {
            auto value = unsigned_param(params, 2, "value");
            if (!value) return std::unexpected(value.error());
            if (*kind == FaultKind::Status) {
                if (*value < 100 || *value > 599) return rpc_fail(RPC_INVALID_PARAMETER, "status out of range");
                fault.status = static_cast<int>(*value);
            } else {
                // Longer delays are cut to 600000 ms, ten minutes, and not refused: 900000 becomes
                // 600000.
                fault.delay = std::chrono::milliseconds(std::min<std::uint64_t>(*value, 600'000));
            }
        }
        // A count too large for 32 bits is lowered to UINT32_MAX, unlike in the mining calls,
        // which refuse it.
        m_faults.add(fault, static_cast<std::uint32_t>(std::min<std::uint64_t>(*count, UINT32_MAX)));
        return json();
    }
    return rpc_fail(RPC_METHOD_NOT_FOUND, "Method not found");
}

}  // namespace regtest
