// Balances and history of an open wallet: its own addresses, its internal
// Sapling address, its node status and its unshielded-coinbase option.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "tools/test_node/test_node.hpp"
#include "wallet/src/keys/sapling.hpp"
#include "wallet/src/storage/wallet_file.hpp"
#include "wallet/src/wallet/balances.hpp"
#include "wallet/src/wallet/history.hpp"
#include "wallet/src/wallet/wallet.hpp"
#include "wallet/tests/support/fixtures.hpp"

using namespace wallet;

namespace {

// Fills an open wallet's records by hand and checks what list_history and compute_balances derive
// from them. One mined coinbase output and three pending sends go straight into the wallet's data,
// with a node status beside them, so the test runs no sync. The history is read once; the balances
// are read before and after the coinbase option is switched on, which moves the same 9000 from one
// total to the other.
const std::string& PHRASE = wallet_tests::TEST_PHRASE;

TEST(WalletReports, OpenWalletSourcesAndOptions)
{
    ::setenv(FAST_KDF_ENV, "1", 1);
    const auto dir = wallet_tests::fresh_dir("wallet-reports");
    std::uint16_t port;
    {
        // The node lives only inside this block: it yields a port number and is then destroyed, so
        // the wallet's URL names a port where it no longer answers.
        testnode::TestNode gone;
        port = gone.port();
    }
    RpcConfig rpc;
    rpc.url = "http://127.0.0.1:" + std::to_string(port);
    rpc.mode = RpcMode::OwnNode;
    rpc.timeout_secs = 1;
    auto restored = restore_from_phrase(dir / "testnet.wallet", wallet_tests::TEST_PASSPHRASE, PHRASE,
                                        chain::Network::Testnet, rpc, 1);
    ASSERT_TRUE(restored) << restored.error().display();
    Wallet& w = *restored;
    ASSERT_FALSE(w.addresses.empty());
    const std::string own = w.addresses.front();
    const auto internal = viewing_key_for_scope(w.keys, Scope::Internal).find_address(0);
    ASSERT_TRUE(internal);
    const std::string z_change = sapling_address_text(chain::Network::Testnet, internal->second);
    const std::string z_external =
        sapling_address_text(chain::Network::Testnet, w.keys.viewing_key.default_address().second);

    // Kept below the 700 blocks of the node status set further down, so that the confirmations
    // show which of the two heights is used.
    w.data.transparent.height = 500;
    w.data.transparent.utxos = {StoredUtxo{NodeUtxo{own, std::string(64, 'a'), 0, "76a9", 9000, 300}, true}};
    TxInfo t;
    t.txid = std::string(64, 'a');
    t.height = 300;
    t.outputs = {{9000, own}};
    w.data.transparent.txs.emplace(t.txid, t);
    PendingTx to_own, to_z_change, to_z_external;
    to_own.txid = std::string(64, '1');
    to_own.to = own;
    to_own.amount = 100;
    to_own.fee = 10000;
    to_z_change.txid = std::string(64, '2');
    to_z_change.to = z_change;
    to_z_change.amount = 100;
    to_z_change.fee = 10000;
    to_z_external.txid = std::string(64, '3');
    to_z_external.to = z_external;  // not the change address: counts as a payment
    to_z_external.amount = 100;
    to_z_external.fee = 10000;
    w.data.pending = {to_own, to_z_change, to_z_external};
    NodeStatus status;
    status.blocks = 700;
    w.node = status;

    const auto rows = list_history(w, 500);
    ASSERT_EQ(rows.size(), 4u);
    // Money sent to the wallet itself comes back, so only the fee counts and no recipient is
    // listed. The third send really leaves: 100 + 10000 = 10100.
    EXPECT_EQ(rows[0].net, -10000);
    EXPECT_TRUE(rows[0].sent_to.empty());
    EXPECT_EQ(rows[1].net, -10000);
    EXPECT_TRUE(rows[1].sent_to.empty());
    EXPECT_EQ(rows[2].net, -10100);
    EXPECT_EQ(rows[2].sent_to, std::vector<std::string>{z_external});
    EXPECT_EQ(rows[3].net, 9000);
    // 700 - 300 + 1 = 401; the synced height of 500 would give 201.
    EXPECT_EQ(rows[3].confirmations, 401u);  // against the node's tip

    EXPECT_EQ(compute_balances(w).mature_coinbase, 9000u);
    w.allow_unshielded_coinbase = true;
    EXPECT_EQ(compute_balances(w).spendable, 9000u);
    EXPECT_EQ(compute_balances(w).mature_coinbase, 0u);

    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

}  // namespace
