// Broadcasting a signed transaction and reading the node's answer, and
// forgetting the pending record of a transaction the node refused.

#include "wallet/src/wallet/broadcast.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tools/test_node/test_node.hpp"
#include "wallet/tests/input/rpc/rpc_fixture.hpp"
#include "wallet/src/wallet/wallet.hpp"
#include "wallet/tests/support/fixtures.hpp"

using namespace wallet;
using chain::Network;

namespace {

// It contains letters on purpose: digits alone would read the same in upper case, and the
// upper-case answer below would test nothing.
const std::string TXID = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// The answers come from the test node's table, so these bytes need not form a complete
// transaction.
SignedTx signed_tx()
{
    SignedTx s;
    s.txid = TXID;
    s.raw_hex = "050000800a27a726";
    s.expiry_height = 100;
    return s;
}

std::string upper(std::string s)
{
    // std::toupper is undefined for negative values other than EOF, which a plain char may hold,
    // hence the cast to unsigned char first.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

TEST(BroadcastTransaction, NodeAnswers)
{
    struct Case {
        const char* name;
        testnode::MethodAnswer answer;
        std::expected<std::string, WalletError> expected;
    };
    const std::string other(64, '9');
    // The txid in the answer is compared exactly, so the same digits in upper case count as a
    // mismatch. Code -27 is the one failure that counts as sent: the node already has the
    // transaction, and our own txid is returned.
    const Case cases[] = {
        {"the same txid", testnode::MethodAnswer::ok(TXID), TXID},
        {"the same txid in upper case", testnode::MethodAnswer::ok(upper(TXID)),
         std::unexpected(WalletError::internal("node returned txid " + upper(TXID) + ", expected " + TXID))},
        {"another txid", testnode::MethodAnswer::ok(other),
         std::unexpected(WalletError::internal("node returned txid " + other + ", expected " + TXID))},
        {"already in the mempool", testnode::MethodAnswer::fail(-27, "transaction already exists in mempool"), TXID},
        {"refused", testnode::MethodAnswer::fail(-26, "bad-txns-sapling-spend-proof"),
         std::unexpected(WalletError::rpc(-26, "bad-txns-sapling-spend-proof"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new node for each case starts its request count at zero, which the check of a single
        // call below relies on.
        testnode::TestNode node;
        node.on("sendrawtransaction", [&](const nlohmann::json& params) {
            EXPECT_EQ(params, nlohmann::json::array({signed_tx().raw_hex}));
            return c.answer;
        });
        auto sent = broadcast_transaction(rpctest::config_for(node, RpcMode::Custom), signed_tx());
        if (c.expected) {
            ASSERT_TRUE(sent) << sent.error().display();
            EXPECT_EQ(*sent, *c.expected);
        } else {
            ASSERT_FALSE(sent);
            EXPECT_EQ(sent.error().kind(), c.expected.error().kind());
            EXPECT_EQ(sent.error().display(), c.expected.error().display());
        }
        EXPECT_EQ(node.method_count("sendrawtransaction"), 1u);  // never repeated
    }
}

// The settings are refused before there is a client to send with, so the error names the URL and
// is not a failed connection.
TEST(BroadcastTransaction, SettingsThatBuildNoClient)
{
    RpcConfig config;
    config.url = "http://192.0.2.1:18232";
    config.mode = RpcMode::Custom;
    auto sent = broadcast_transaction(config, signed_tx());
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().kind(), WalletErrorKind::InvalidNodeUrl);
}

// Starts each test with three pending records, two of them under the same txid, and with one label
// that exists in memory but not in the file. Finding that label in the file afterwards proves that
// a save took place.
class ForgetRejected : public wallet_tests::ScratchWalletTest {
protected:
    void SetUp() override
    {
        ScratchWalletTest::SetUp();
        auto w = restore_from_phrase(m_path, wallet_tests::TEST_PASSPHRASE, wallet_tests::TEST_PHRASE,
                                     Network::Regtest, RpcConfig::own_node(Network::Regtest), 1);
        ASSERT_TRUE(w) << w.error().display();
        m_wallet.emplace(std::move(*w));
        // The repeated "a" makes a removal that stops at the first match leave two records where
        // one is expected.
        for (const char* id : {"a", "b", "a"}) {
            PendingTx p;
            p.txid = std::string(64, id[0]);
            p.inputs = {std::string(64, '1') + ":" + id};
            m_wallet->data.pending.push_back(p);
        }
        ASSERT_TRUE(save_wallet(*m_wallet));
        // Changed in memory only, so a save shows in the file.
        m_wallet->data.labels["marker"] = "unsaved";
    }
    std::optional<Wallet> m_wallet;
};

// An unreachable node or an unexpected answer does not prove that the transaction was refused, so
// it may still be mined and its record must stay. Both calls still report success. Only the node's
// own error removes records, here both under "a", and writes the file.
TEST_F(ForgetRejected, OnlyANodeRefusalForgetsAndSaves)
{
    const std::string a(64, 'a');
    ASSERT_TRUE(forget_rejected_pending(*m_wallet, a, WalletError::node_unreachable("node at x: refused")));
    ASSERT_TRUE(forget_rejected_pending(*m_wallet, a, WalletError::internal("node returned txid y, expected a")));
    EXPECT_EQ(m_wallet->data.pending.size(), 3u);
    EXPECT_FALSE(stored().labels.contains("marker"));  // not saved

    ASSERT_TRUE(forget_rejected_pending(*m_wallet, a, WalletError::rpc(-26, "bad-txns")));
    ASSERT_EQ(m_wallet->data.pending.size(), 1u);
    EXPECT_EQ(m_wallet->data.pending[0].txid, std::string(64, 'b'));
    EXPECT_EQ(stored().pending, m_wallet->data.pending);
    EXPECT_TRUE(stored().labels.contains("marker"));
}

// The save depends on the kind of error and not on whether a record was removed, so the unsaved
// label reaches the file with all three records still in place.
TEST_F(ForgetRejected, SavesEvenWhenNothingMatched)
{
    ASSERT_TRUE(forget_rejected_pending(*m_wallet, std::string(64, 'c'), WalletError::rpc(-25, "missing inputs")));
    EXPECT_EQ(m_wallet->data.pending.size(), 3u);
    EXPECT_TRUE(stored().labels.contains("marker"));
}

}  // namespace
