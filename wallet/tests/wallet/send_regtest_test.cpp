// Sends end to end against the regression-test node, which checks every
// signature and proof: each one previewed, confirmed, broadcast, accepted,
// mined and seen by the next sync with its balances and history.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wallet/src/keys/transparent.hpp"
#include "wallet/src/wallet/addresses.hpp"
#include "wallet/src/wallet/balances.hpp"
#include "wallet/src/wallet/broadcast.hpp"
#include "wallet/src/wallet/confirm.hpp"
#include "wallet/src/wallet/history.hpp"
#include "wallet/src/wallet/preview.hpp"
#include "wallet/src/wallet/rescan.hpp"
#include "wallet/src/wallet/sync.hpp"
#include "wallet/tests/support/fixtures.hpp"
#include "wallet/tests/support/regtest.hpp"
#include "wallet/tests/support/send_fixtures.hpp"

namespace wallet {
namespace {

using chain::Network;

constexpr std::uint64_t COINBASE = 625'000'000;
// BIP-39's 0x7f test vector: the phrase of a second wallet that receives.
const std::string OTHER_PHRASE =
    "legal winner thank year wave sausage worth useful legal winner thank year wave sausage worth useful "
    "legal winner thank year wave sausage worth title";

class SendRegtest : public wallet_tests::ScratchWalletTest {
protected:
    void SetUp() override
    {
        ScratchWalletTest::SetUp();
        ASSERT_TRUE(node.started()) << node.failure();
    }

    // A wallet that syncs by itself before every preview and confirmation.
    Wallet restore(const std::filesystem::path& path, const std::string& phrase)
    {
        auto w = restore_from_phrase(path, wallet_tests::TEST_PASSPHRASE, phrase, Network::Regtest, node.config(), 1);
        EXPECT_TRUE(w) << w.error().display();
        EXPECT_TRUE(w->sync_before_send);
        return std::move(*w);
    }

    std::string stranger() { return encode_t_address(Network::Regtest, PubkeyHash{}); }

    // Coinbases of `count` blocks to the address, then 100 blocks to a
    // stranger so that they have matured.
    void fund(const std::string& address, std::uint32_t count)
    {
        ASSERT_TRUE(node.generate(count, address));
        ASSERT_TRUE(node.generate(100, stranger()));
    }

    // Confirms, broadcasts and mines the preview; its txid.
    std::string send(Wallet& w, const std::expected<Preview, WalletError>& preview)
    {
        EXPECT_TRUE(preview) << preview.error().display();
        if (!preview) return {};
        ConfirmContext context = default_confirm_context();
        context.load_params = wallet_tests::load_test_params;
        auto signed_tx = confirm_preview(w, *preview, context);
        EXPECT_TRUE(signed_tx) << signed_tx.error().display();
        if (!signed_tx) return {};
        EXPECT_EQ(w.data.pending.back().txid, signed_tx->txid);
        auto sent = broadcast_transaction(w.data.rpc, *signed_tx);
        EXPECT_TRUE(sent) << sent.error().display();
        EXPECT_TRUE(node.generate(1, stranger()));
        return signed_tx->txid;
    }

    void sync(Wallet& w)
    {
        auto outcome = sync_until_caught_up(w);
        ASSERT_TRUE(outcome) << outcome.error().display();
        EXPECT_TRUE(outcome->caught_up);
    }

    // The history row of the transaction.
    HistoryEntry row(const Wallet& w, const std::string& txid)
    {
        for (auto& entry : list_history(w, 500))
            if (entry.txid == txid) return entry;
        ADD_FAILURE() << "no history row for " << txid;
        return {};
    }

    wallet_tests::RegtestNode node;
};

TEST_F(SendRegtest, TransparentSendsAndSweeps)
{
    Wallet w = restore(m_path, wallet_tests::TEST_PHRASE);
    ASSERT_TRUE(set_allow_unshielded_coinbase(w, true));
    const std::string a0 = w.addresses[0];
    const std::string a1 = new_receive_address(w)->address;
    fund(a0, 2);
    fund(a1, 2);
    const std::string to = encode_t_address(Network::Regtest, PubkeyHash{0x42});

    // A sweep of one address: its two outputs, no change.
    const auto from_a1 = send(w, preview_sweep_from(w, " " + a1 + " ", to));
    sync(w);
    EXPECT_EQ(row(w, from_a1).net, -static_cast<std::int64_t>(2 * COINBASE));
    EXPECT_EQ(row(w, from_a1).fee, 10'000);
    EXPECT_EQ(row(w, from_a1).sent_to, std::vector<std::string>{to});
    EXPECT_EQ(compute_balances(w).spendable, 2 * COINBASE);

    // A send with change, to the first internal address.
    const auto with_change = send(w, preview_send(w, to, 100'000'000, std::nullopt));
    EXPECT_EQ(compute_balances(w).pending_change, COINBASE - 100'010'000);
    sync(w);
    EXPECT_TRUE(w.data.pending.empty());
    EXPECT_EQ(row(w, with_change).net, -100'010'000);
    EXPECT_EQ(row(w, with_change).height, w.node->blocks);
    EXPECT_EQ(compute_balances(w).spendable, COINBASE + COINBASE - 100'010'000);
    EXPECT_EQ(w.data.next_internal, 1u);

    // A send without change: one coinbase less the fee.
    const auto no_change = send(w, preview_send(w, to, COINBASE - 10'000, std::nullopt));
    sync(w);
    EXPECT_EQ(row(w, no_change).net, -static_cast<std::int64_t>(COINBASE));
    EXPECT_EQ(w.data.next_internal, 1u);

    // A sweep of everything left: the change.
    const auto all = send(w, preview_sweep(w, to));
    sync(w);
    EXPECT_EQ(row(w, all).net, -static_cast<std::int64_t>(COINBASE - 100'010'000));
    EXPECT_EQ(compute_balances(w), (Balances{0, 0, 0, 0, 0, 0, 0, w.data.transparent.height}));
}

TEST_F(SendRegtest, ShieldThenSendFromTheShieldedBalance)
{
    Wallet w = restore(m_path, wallet_tests::TEST_PHRASE);
    Wallet other = restore(m_dir / "other.wallet", OTHER_PHRASE);
    fund(w.addresses[0], 1);

    // Shielding one output costs 15,000; coinbase is shielded without the
    // unshielded-coinbase option.
    auto shield_preview = preview_shield_from(w, w.addresses[0]);
    ASSERT_TRUE(shield_preview) << shield_preview.error().display();
    EXPECT_EQ(shield_preview->fee, 15'000u);
    const auto shielded = send(w, shield_preview);
    EXPECT_EQ(compute_balances(w).pending_shielded_change, COINBASE - 15'000);
    sync(w);
    EXPECT_EQ(compute_balances(w).shielded, COINBASE - 15'000);
    EXPECT_EQ(compute_balances(w).mature_coinbase, 0u);
    EXPECT_TRUE(row(w, shielded).shielded);
    EXPECT_EQ(row(w, shielded).net, -15'000);

    // From the shielded balance to a t-address: one note costs 15,000.
    const std::string to = encode_t_address(Network::Regtest, PubkeyHash{0x43});
    auto to_t = preview_send_from_shielded(w, to, 100'000'000, std::nullopt);
    ASSERT_TRUE(to_t) << to_t.error().display();
    EXPECT_EQ(to_t->fee, 15'000u);
    const auto unshielded = send(w, to_t);
    sync(w);
    const std::uint64_t left = COINBASE - 15'000 - 100'015'000;
    EXPECT_EQ(compute_balances(w).shielded, left);
    EXPECT_EQ(row(w, unshielded).net, -100'015'000);
    EXPECT_EQ(row(w, unshielded).fee, 15'000);

    // From the shielded balance to another wallet's Sapling address, with a memo.
    const std::string other_z = current_shielded_address(other)->address;
    const auto to_z = send(w, preview_send_from_shielded(w, other_z, 200'000'000, "lunch on me"));
    sync(w);
    sync(other);
    EXPECT_EQ(compute_balances(w).shielded, left - 200'010'000);
    EXPECT_EQ(row(w, to_z).net, -200'010'000);
    EXPECT_EQ(compute_balances(other).shielded, 200'000'000u);
    EXPECT_EQ(row(other, to_z).memos, std::vector<std::string>{"lunch on me"});
}

TEST_F(SendRegtest, TransparentToSaplingWithMemo)
{
    Wallet w = restore(m_path, wallet_tests::TEST_PHRASE);
    Wallet other = restore(m_dir / "other.wallet", OTHER_PHRASE);
    ASSERT_TRUE(set_allow_unshielded_coinbase(w, true));
    fund(w.addresses[0], 1);

    const std::string other_z = current_shielded_address(other)->address;
    auto preview = preview_send(w, other_z, 300'000'000, "from the transparent side");
    ASSERT_TRUE(preview) << preview.error().display();
    EXPECT_EQ(preview->kind, "transparent");
    EXPECT_EQ(preview->fee, 15'000u);
    ConfirmContext context = default_confirm_context();
    context.load_params = wallet_tests::load_test_params;
    auto signed_tx = confirm_preview(w, *preview, context);
    ASSERT_TRUE(signed_tx) << signed_tx.error().display();

    // The node already holding it counts as sent.
    ASSERT_EQ(broadcast_transaction(w.data.rpc, *signed_tx), signed_tx->txid);
    ASSERT_EQ(broadcast_transaction(w.data.rpc, *signed_tx), signed_tx->txid);
    ASSERT_TRUE(node.generate(1, stranger()));

    sync(w);
    sync(other);
    EXPECT_EQ(compute_balances(w).spendable, 0u);
    EXPECT_EQ(compute_balances(w).shielded, COINBASE - 300'015'000);
    EXPECT_EQ(compute_balances(other).shielded, 300'000'000u);
    EXPECT_EQ(row(other, signed_tx->txid).memos, std::vector<std::string>{"from the transparent side"});
}

TEST_F(SendRegtest, RefusedBroadcastIsForgotten)
{
    Wallet w = restore(m_path, wallet_tests::TEST_PHRASE);
    ASSERT_TRUE(set_allow_unshielded_coinbase(w, true));
    fund(w.addresses[0], 1);
    const std::string to = encode_t_address(Network::Regtest, PubkeyHash{0x44});

    // A transaction the node takes spends the output first.
    auto first = preview_send(w, to, 1'000'000, std::nullopt);
    ASSERT_TRUE(first);
    auto first_signed = confirm_preview(w, *first, default_confirm_context());
    ASSERT_TRUE(first_signed);
    ASSERT_TRUE(broadcast_transaction(w.data.rpc, *first_signed));
    // The wallet forgets that one (as if the node had refused it): the output
    // is spendable again, and the node refuses the double spend.
    w.data.pending.clear();
    auto second = preview_send(w, to, 2'000'000, std::nullopt);
    ASSERT_TRUE(second);
    auto second_signed = confirm_preview(w, *second, default_confirm_context());
    ASSERT_TRUE(second_signed);
    auto refused = broadcast_transaction(w.data.rpc, *second_signed);
    ASSERT_FALSE(refused);
    ASSERT_EQ(refused.error().kind(), WalletErrorKind::Rpc) << refused.error().display();
    ASSERT_TRUE(forget_rejected_pending(w, second_signed->txid, refused.error()));
    EXPECT_TRUE(w.data.pending.empty());
    EXPECT_TRUE(stored().pending.empty());
    EXPECT_EQ(compute_balances(w).spendable, COINBASE);
}

}  // namespace
}  // namespace wallet
