#pragma once
// The node's JSON-RPC methods, with the parameter forms and answers of a
// Zcash-family node:
//   getblockchaininfo, getblockcount, getbestblockhash, getblockhash [height],
//   getblock [hash | height text, verbosity 0 | 1], z_gettreestate [hash |
//   height text], getrawtransaction [txid, verbose], getrawmempool,
//   getaddresstxids [{"addresses":[..],"start":s,"end":e}],
//   getaddressutxos [{"addresses":[..],"chainInfo":b}], getpeerinfo,
//   sendrawtransaction [hex];
// and the control methods for tests and demonstrations, never called by the
// wallet:
//   generatetoaddress [count, address]: mines blocks (the first with the
//     mempool) paying the coinbase to a transparent address; the hashes;
//   invalidateblock [hash]: takes the block and those above it off;
//   regtest_paysapling [address, zatoshis, memo text]: mines a block whose
//     shielded coinbase pays the address; {"txid","blockhash"};
//   regtest_mineforeign [count, outputs]: mines load blocks of foreign
//     Sapling outputs; the hashes;
//   regtest_reorg [depth, count, address, include_mempool]: replaces the
//     newest `depth` blocks by `count` new ones; the new hashes;
//   regtest_fault [kind, count, value]: the next `count` HTTP requests get
//     the fault ("status" with value the status code, "delay" with value
//     milliseconds, "badjson", "drop"); kind "clear" drops planned faults.

#include <string>

#include <nlohmann/json.hpp>

#include "tools/regtest_node/src/faults.hpp"
#include "tools/regtest_node/src/node_state.hpp"
#include "tools/regtest_node/src/rpc_error.hpp"

namespace regtest {

class RpcMethods {
public:
    RpcMethods(NodeState& state, FaultPlan& faults) : m_state(state), m_faults(faults) {}

    // The result of one method call.
    [[nodiscard]] Outcome<nlohmann::json> call(const std::string& method, const nlohmann::json& params);

    // What "/health" shows.
    nlohmann::json health() const;

private:
    NodeState& m_state;
    FaultPlan& m_faults;
};

}  // namespace regtest
