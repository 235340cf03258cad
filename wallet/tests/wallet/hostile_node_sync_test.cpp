// The three-phase sync against a node that lies in front of the regression-
// test chain: tips above its chain, an address index that reports a
// transaction for every address, a refused mempool. One lie must leave
// nothing behind that an honest node cannot set right.

#include "wallet/src/wallet/sync.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "wallet/src/wallet/addresses.hpp"
#include "wallet/src/wallet/preview.hpp"
#include "wallet/src/wallet/readiness.hpp"
#include "wallet/src/wallet/rescan.hpp"
#include "wallet/tests/support/regtest_relay.hpp"
#include "wallet/tests/support/regtest_sync.hpp"

namespace wallet {
namespace {

using chain::Network;

constexpr std::uint32_t CHAIN_TIP = 118;

class HostileNodeSync : public wallet_tests::RegtestSyncTest {
protected:
    // The wallets talk to the relay.
    RpcConfig wallet_rpc() const override { return relay.config(); }

    // The chain up to CHAIN_TIP, one block of it paying `address` at `height`.
    void mine_chain(const std::string& address, std::uint32_t height)
    {
        ASSERT_TRUE(node.generate(height - 1, stranger()));
        ASSERT_TRUE(node.generate(1, address));
        ASSERT_TRUE(node.generate(CHAIN_TIP - height, stranger()));
    }

    wallet_tests::RegtestRelay relay{node};
};

TEST_F(HostileNodeSync, OneInflatedTipLeavesNothingBehind)
{
    Wallet w = restore();
    mine_chain(w.addresses.front(), 5);
    auto honest = one_pass(w);
    ASSERT_TRUE(honest) << honest.error().display();
    ASSERT_TRUE(honest->caught_up);

    for (const std::uint64_t lie : {std::uint64_t{4294967295u}, std::uint64_t{CHAIN_TIP} + 1000,
                                    std::uint64_t{CHAIN_TIP} + 500}) {
        SCOPED_TRACE(lie);
        relay.rewrite("getblockchaininfo",
                      [lie](const nlohmann::json&, nlohmann::json& result) { result["blocks"] = lie; });
        // The Sapling step finds no block above the real tip.
        EXPECT_FALSE(one_pass(w));
        EXPECT_EQ(w.data.transparent.height, CHAIN_TIP);
        EXPECT_EQ(stored().transparent.height, CHAIN_TIP);
        EXPECT_EQ(w.data.transparent.utxos.size(), 1u);

        relay.forward("getblockchaininfo");
        auto back = one_pass(w);
        ASSERT_TRUE(back) << back.error().display();
        EXPECT_TRUE(back->caught_up);
        auto ready = check_ready_to_send(w);
        EXPECT_TRUE(ready) << ready.error().display();
    }
}

TEST_F(HostileNodeSync, RescanStartsTheTransparentPartOver)
{
    Wallet w = restore();
    mine_chain(w.addresses.front(), 5);
    ASSERT_TRUE(one_pass(w));
    // A height far above the chain, as a lying node could leave it in a file.
    w.data.transparent.height = 4294967295u;
    ASSERT_TRUE(save_wallet(w));
    auto stuck = one_pass(w);
    ASSERT_FALSE(stuck);
    EXPECT_EQ(stuck.error(), WalletError::not_synced("the node is at block 118, more than 20 blocks behind this "
                                                     "wallet (block 4294967295)"));

    ASSERT_TRUE(reset_sapling_scan(w, std::nullopt));
    EXPECT_EQ(w.data.transparent, TransparentState{});
    EXPECT_EQ(stored().transparent, TransparentState{});
    auto again = one_pass(w);
    ASSERT_TRUE(again) << again.error().display();
    EXPECT_TRUE(again->caught_up);
    EXPECT_EQ(w.data.transparent.height, CHAIN_TIP);
    EXPECT_EQ(w.data.transparent.utxos.size(), 1u);
}

}  // namespace
}  // namespace wallet
