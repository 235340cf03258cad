#pragma once
// A wallet test against the regression-test node: a scratch wallet restored
// from the test phrase for the node's settings, one sync pass, the address
// of a derived key, and a stranger's address for coinbases nobody holds.

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>

#include <gtest/gtest.h>

#include "wallet/src/keys/transparent.hpp"
#include "wallet/src/wallet/sync.hpp"
#include "wallet/tests/support/fixtures.hpp"
#include "wallet/tests/support/regtest.hpp"

namespace wallet_tests {

class RegtestSyncTest : public ScratchWalletTest {
protected:
    static constexpr auto PASS_BUDGET = std::chrono::seconds(30);

    void SetUp() override
    {
        ScratchWalletTest::SetUp();
        ASSERT_TRUE(node.started()) << node.failure();
    }

    // The settings the wallets of the test use.
    virtual wallet::RpcConfig wallet_rpc() const { return node.config(); }

    wallet::Wallet restore(std::uint32_t birthday = 1)
    {
        auto w = wallet::restore_from_phrase(m_path, TEST_PASSPHRASE, TEST_PHRASE, chain::Network::Regtest,
                                             wallet_rpc(), birthday);
        EXPECT_TRUE(w) << w.error().display();
        return std::move(*w);
    }

    std::string derived(const wallet::Wallet& w, std::uint32_t chain_index, std::uint32_t index)
    {
        auto seed = wallet::wallet_seed(w);
        auto secret = wallet::transparent_key(chain::Network::Regtest, seed->span(), chain_index,
                                              static_cast<std::int32_t>(index));
        return *wallet::secret_key_address(chain::Network::Regtest, secret->span());
    }

    std::expected<wallet::SyncOutcome, wallet::WalletError> one_pass(wallet::Wallet& w)
    {
        auto plan = wallet::prepare_sync(w);
        if (!plan) return std::unexpected(plan.error());
        return wallet::apply_sync_results(w, wallet::fetch_sync_data(std::move(*plan), PASS_BUDGET));
    }

    // A coinbase to an address nobody in these tests holds.
    std::string stranger() { return wallet::encode_t_address(chain::Network::Regtest, wallet::PubkeyHash{}); }

    RegtestNode node;
};

}  // namespace wallet_tests
