#pragma once
// A scripted chain of empty blocks for the sync tests, served by the test
// node: getblock, getblockhash and z_gettreestate.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "chain_protocol/src/value/txid.hpp"
#include "protocol/src/hash/sha2.hpp"
#include "protocol/src/sapling/commitment_tree.hpp"
#include "tools/test_node/test_node.hpp"

namespace wallet::synctest {

using Bytes = std::vector<std::uint8_t>;

// Empty blocks: block h links to block h - 1.
struct FakeChain {
    std::map<std::uint32_t, Bytes> blocks;
    std::map<std::uint32_t, std::string> hashes;  // display hex, from - 1 on
    std::map<std::uint32_t, chain::Hash32> internal;

    // Blocks from..to after a block from - 1 of the given hash; a fork
    // differs from the chain it leaves in the salt of its blocks.
    FakeChain(std::uint32_t from, std::uint32_t to, std::uint8_t salt = 0, std::optional<chain::Hash32> before = {})
    {
        chain::Hash32 prev{};
        prev[0] = 0x42;
        if (before) prev = *before;
        hashes[from - 1] = chain::txid_hex(prev);
        for (std::uint32_t h = from; h <= to; ++h) {
            Bytes b(140, 0);
            std::copy(prev.begin(), prev.end(), b.begin() + 4);
            b[100] = static_cast<std::uint8_t>(h);
            b[101] = static_cast<std::uint8_t>(h >> 8);
            b[102] = salt;
            b.push_back(0);  // empty solution
            prev = protocol::hash::sha256d(b);
            b.push_back(0);  // no transactions
            blocks[h] = b;
            hashes[h] = chain::txid_hex(prev);
            internal[h] = prev;
        }
    }

    // This chain from its block at `at` on, replaced by a fork after it.
    void fork_after(std::uint32_t at, std::uint32_t to, std::uint8_t salt)
    {
        FakeChain other(at + 1, to, salt, internal.at(at));
        for (std::uint32_t h = at + 1; h <= to; ++h) {
            blocks[h] = other.blocks[h];
            hashes[h] = other.hashes[h];
            internal[h] = other.internal[h];
        }
    }
};

// getblock and getblockhash from the chain (a height may fail), and the empty
// tree for z_gettreestate and the Sapling root of every block. The chain must
// outlive the node's use of it.
inline void serve(testnode::TestNode& node, const FakeChain& chain, std::uint32_t failing = 0)
{
    using testnode::MethodAnswer;
    node.on("getblock", [&chain, failing](const nlohmann::json& params) {
        const auto height = static_cast<std::uint32_t>(std::stoul(params.at(0).get<std::string>()));
        if (params.size() > 1 && params.at(1) == 1) {
            if (!chain.hashes.contains(height)) return MethodAnswer::fail(-8, "Block height out of range");
            return MethodAnswer::ok({{"hash", chain.hashes.at(height)},
                                     {"height", height},
                                     {"finalsaplingroot", chain::txid_hex(protocol::sapling::CommitmentTree{}.root())}});
        }
        if (height == failing || !chain.blocks.contains(height)) return MethodAnswer::fail(-8, "Block height out of range");
        return MethodAnswer::ok(chain::to_hex(chain.blocks.at(height)));
    });
    node.on("getblockhash", [&chain](const nlohmann::json& params) {
        const auto height = params.at(0).get<std::uint32_t>();
        if (!chain.hashes.contains(height)) return MethodAnswer::fail(-8, "Block height out of range");
        return MethodAnswer::ok(chain.hashes.at(height));
    });
    node.on("z_gettreestate", [](const nlohmann::json&) {
        return MethodAnswer::ok({{"sapling", {{"commitments", {{"finalState", "000000"}}}}}});
    });
}

}  // namespace wallet::synctest
