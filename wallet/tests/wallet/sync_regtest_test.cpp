// The three-phase sync against the regression-test node: real blocks, real
// shielded payments, the address index, the mempool, block invalidation and
// reorganisations.

#include "wallet/src/wallet/sync.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "wallet/src/keys/sapling.hpp"
#include "wallet/src/keys/transparent.hpp"
#include "wallet/src/rpc/client.hpp"
#include "wallet/src/rpc/methods.hpp"
#include "wallet/src/sapling/scan_state.hpp"
#include "wallet/src/tx/transparent_plan.hpp"
#include "wallet/src/tx/transparent_sign.hpp"
#include "wallet/src/wallet/addresses.hpp"
#include "wallet/src/wallet/balances.hpp"
#include "wallet/src/wallet/rescan.hpp"
#include "wallet/tests/support/regtest_sync.hpp"

namespace wallet {
namespace {

using chain::Network;

using SyncRegtest = wallet_tests::RegtestSyncTest;

// Runs sync passes of a restored wallet against a regression-test node and compares the wallet in
// memory with the copy read back from its file. Blocks are made with generate, pay_sapling, reorg
// and invalidate, and one_pass then brings the wallet up to the node. Tests that need a change in
// the middle of a pass call prepare_sync, fetch_sync_data and apply_sync_results themselves, in
// that order, and alter the wallet between the last two. A pass can succeed without being caught
// up, so the tests check caught_up separately from the result.
TEST_F(SyncRegtest, FundsAtWindowIndexNextPlusSevenIssueAddressesUpToIt)
{
    Wallet w = restore();
    ASSERT_EQ(w.data.next_external, 1u);
    // The coinbase of block 1 pays external index 8, seven past the next unissued index 1. The
    // wallet has not issued that address yet and must find the money through its look-ahead
    // window.
    ASSERT_TRUE(node.generate(1, derived(w, 0, 1 + 7)));
    ASSERT_TRUE(node.generate(2, stranger()));

    auto first = one_pass(w);
    ASSERT_TRUE(first) << first.error().display();
    // Indexes 1 to 8 are issued in one go, not just the one that was paid, so the issued range has
    // no gaps: 1 + 8 = 9 addresses.
    EXPECT_EQ(first->new_addresses, 8u);
    // Issuing addresses moves the window on, and the newly covered ones have not been looked up
    // yet, so this pass may not claim to be finished.
    EXPECT_FALSE(first->caught_up);
    EXPECT_EQ(w.data.next_external, 9u);
    EXPECT_EQ(w.addresses.size(), 9u);
    EXPECT_EQ(stored().next_external, 9u);

    auto second = one_pass(w);
    ASSERT_TRUE(second) << second.error().display();
    // The second pass finds nothing beyond index 8, issues no more addresses and can report that
    // it is caught up.
    EXPECT_EQ(second->new_addresses, 0u);
    EXPECT_TRUE(second->caught_up);
    ASSERT_EQ(w.data.transparent.utxos.size(), 1u);
    const StoredUtxo& coin = w.data.transparent.utxos[0];
    EXPECT_EQ(coin.utxo.address, derived(w, 0, 8));
    EXPECT_EQ(coin.utxo.height, 1u);
    EXPECT_TRUE(coin.coinbase);
    // One block to the wallet and two to a stranger make a tip of 3, while the coin keeps the
    // height of its own block, 1.
    EXPECT_EQ(w.data.transparent.height, 3u);
}

TEST_F(SyncRegtest, MinedSaplingPaymentShowsAfterOnePass)
{
    Wallet w = restore();
    // Three blocks, one that carries the payment, and two more give a tip of 6. The payment sits
    // in block 4, so the scan has to go on past it.
    ASSERT_TRUE(node.generate(3, stranger()));
    const std::string address = current_shielded_address(w)->address;
    auto paid = node.pay_sapling(address, 250000, "for the sync test");
    ASSERT_TRUE(paid) << paid.error();
    ASSERT_TRUE(node.generate(2, stranger()));

    auto outcome = one_pass(w);
    ASSERT_TRUE(outcome) << outcome.error().display();
    EXPECT_TRUE(outcome->caught_up);
    EXPECT_EQ(outcome->scanned, 6u);
    EXPECT_EQ(compute_balances(w).shielded, 250000u);
    ASSERT_EQ(w.data.sapling->tip->notes.size(), 1u);
    // Ties the found note to the very transaction the node sent; a matching balance alone would
    // not show that.
    EXPECT_EQ(w.data.sapling->tip->notes[0].txid, *paid);
    ASSERT_TRUE(w.data.sapling->txs.contains(*paid));
    // The stored witness leads to the node's own tree root at the tip.
    auto witness = witness_from_record(w.data.sapling->tip->notes[0]);
    ASSERT_TRUE(witness);
    // The note was added in block 4 but the root is that of block 6. They agree only if the
    // witness was carried forward through the later blocks, which a spend anchored there depends
    // on.
    EXPECT_EQ(node.sapling_root(6), witness->root());
    EXPECT_EQ(stored().sapling, w.data.sapling);
}

TEST_F(SyncRegtest, FiveBlockReorganisationRollsBackAndRescans)
{
    // One payment lies below the coming fork and one above it, so the rollback must keep the first
    // and drop the second.
    Wallet w = restore();
    ASSERT_TRUE(node.generate(3, stranger()));
    const std::string address = current_shielded_address(w)->address;
    auto kept = node.pay_sapling(address, 100000, "kept");     // block 4
    ASSERT_TRUE(node.generate(3, stranger()));                  // 5 .. 7
    auto dropped = node.pay_sapling(address, 7000, "dropped");  // block 8
    ASSERT_TRUE(kept && dropped);
    ASSERT_TRUE(node.generate(2, stranger()));  // 9, 10
    ASSERT_TRUE(one_pass(w));
    // 100,000 + 7,000: both payments are known before the chain changes, otherwise the later loss
    // of one would prove nothing.
    ASSERT_EQ(compute_balances(w).shielded, 107000u);

    // Blocks 6 to 10 give way to six new ones.
    ASSERT_TRUE(node.reorg(5, 6, stranger()));
    auto outcome = one_pass(w);
    // The new tip is 10 - 5 + 6 = 11. Blocks 6 to 10 no longer count, and block 5 is the last one
    // both chains share.
    ASSERT_TRUE(outcome) << outcome.error().display();
    EXPECT_TRUE(outcome->caught_up);
    EXPECT_EQ(outcome->scanned, 11u);
    EXPECT_EQ(w.data.sapling->tip->block_hash, node.block_hash(11));
    // Only the payment of block 4 is left. Its note must appear once, since a rescan over blocks
    // already read could otherwise add it a second time.
    EXPECT_EQ(compute_balances(w).shielded, 100000u);
    ASSERT_EQ(w.data.sapling->tip->notes.size(), 1u);
    EXPECT_EQ(w.data.sapling->tip->notes[0].txid, *kept);
    // The transaction record has to go with the note, or the history would show a payment the
    // chain no longer holds.
    EXPECT_FALSE(w.data.sapling->txs.contains(*dropped));
    auto witness = witness_from_record(w.data.sapling->tip->notes[0]);
    ASSERT_TRUE(witness);
    // The surviving note's witness had already taken in the old blocks 6 to 10. It must be set
    // back to the fork and extended along the new ones to reach this root.
    EXPECT_EQ(node.sapling_root(11), witness->root());
    EXPECT_EQ(stored().sapling, w.data.sapling);
}

TEST_F(SyncRegtest, NodeLagOfTwentyPassesAndTwentyOneDefers)
{
    // Tests the limit from both sides: a lag of 20 blocks is repaired, and 21 is refused.
    for (const std::uint32_t lag : {20u, 21u}) {
        SCOPED_TRACE(lag);
        // Each round starts with a fresh chain and its own wallet file, so nothing of the first
        // lag reaches the second.
        node.restart();
        m_path = m_dir / ("lag" + std::to_string(lag) + ".wallet");
        Wallet w = restore();
        ASSERT_TRUE(node.generate(40, stranger()));
        ASSERT_TRUE(one_pass(w));
        ASSERT_EQ(w.data.transparent.height, 40u);

        // The node falls back behind the transparent height; a pending send
        // has expired meanwhile.
        PendingTx expired;
        // Expiry height 10 lies below both heights the node falls back to, 20 and 19, so the send
        // has expired in either round.
        expired.txid = std::string(64, '9');
        expired.expiry_height = 10;
        w.data.pending.push_back(expired);
        // Saved before the pass, so that the file really holds the entry and its absence later
        // shows that the pass wrote the removal.
        ASSERT_TRUE(save_wallet(w));
        // Invalidating a block also removes those above it. For a lag of 20 this is block 21,
        // which leaves 20; for 21 it is block 20, which leaves 19.
        ASSERT_TRUE(node.invalidate(node.block_hash(40 - lag + 1)));

        auto outcome = one_pass(w);
        // The node's height is taken over even when the pass ends in an error, so the wallet can
        // still tell how far the node has come.
        EXPECT_EQ(w.node->blocks, 40 - lag);
        ASSERT_TRUE(w.data.sapling->tip);
        // 20 blocks are rolled back; 21 are refused by the Sapling step too.
        EXPECT_EQ(w.data.sapling->tip->height, lag == 20 ? 20u : 40u);
        // Expired sends are removed in both rounds. The refusal at 21 blocks does not undo this,
        // and the file checks below show that it is saved as well.
        EXPECT_TRUE(w.data.pending.empty());
        const WalletData file = stored();
        EXPECT_EQ(file.sapling, w.data.sapling);
        EXPECT_TRUE(file.pending.empty());
        if (lag == 20) {
            ASSERT_TRUE(outcome) << outcome.error().display();
            EXPECT_EQ(w.data.transparent.height, 20u);
            EXPECT_TRUE(outcome->caught_up);
        } else {
            ASSERT_FALSE(outcome);
            EXPECT_EQ(outcome.error(), WalletError::not_synced("the node is at block 19, more than 20 blocks behind "
                                                               "this wallet (block 40); wait for the node to catch "
                                                               "up, or rescan if this wallet's blocks came from "
                                                               "another node"));
            // A refused pass leaves the transparent state at block 40, in memory and in the file,
            // so no coins disappear just because the node is behind.
            EXPECT_EQ(w.data.transparent.height, 40u);
            EXPECT_EQ(file.transparent.height, 40u);
        }
    }
}

// A node that falls far below the wallet's blocks. When it has another
// block at a height the wallet stored, its chain does not hold the wallet's
// blocks: a reorganisation deeper than the wallet can repair. When the
// wallet stored nothing that the node has another block for, a node that is
// behind looks the same as one that never had the wallet's blocks: the text
// names both ways on. Either way the error stays until a rescan, which
// starts over on the node's chain.
TEST_F(SyncRegtest, ANodeFarBelowTheWalletsBlocks)
{
    // Both cases end with the node at block 128, 22 below the wallet, so the different errors come
    // from the stored block hashes and not from the distance.
    struct Case {
        const char* name;
        bool other_chain;  // the newest 35 blocks give way to 13 others; else the node loses 22
        WalletError error;
    };
    const Case cases[] = {
        {"behind, or never had the blocks", false,
         WalletError::not_synced("the node is at block 128, more than 20 blocks behind this wallet (block 150); "
                                 "wait for the node to catch up, or rescan if this wallet's blocks came from another "
                                 "node")},
        {"another block at a stored height", true,
         WalletError::internal("chain reorganized deeper than 20 blocks below height 119; rescan from the birthday")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        node.restart();
        m_path = m_dir / (std::string(c.other_chain ? "other" : "behind") + ".wallet");
        // Checkpoints at 119 (the first) and from 130 to 150.
        Wallet w = restore(120);
        ASSERT_TRUE(node.generate(150, stranger()));
        auto synced = one_pass(w);
        ASSERT_TRUE(synced && synced->caught_up);
        // The wallet was restored at 120, so its first checkpoint is the block before, 119. The
        // next is 130 = 150 - 20; the heights between them have none.
        ASSERT_EQ(w.data.sapling->history.front().height, 119u);
        ASSERT_EQ(w.data.sapling->history[1].height, 130u);

        // The reorganisation takes away blocks 116 to 150 and adds 13, so 150 - 35 + 13 = 128 and
        // block 119 is a different one. The invalidation cuts at 129 and leaves block 119 as the
        // wallet knows it.
        if (c.other_chain)
            ASSERT_TRUE(node.reorg(35, 13, stranger()));
        else
            ASSERT_TRUE(node.invalidate(node.block_hash(129)));
        // The second pass starts from what the first one left behind. It must give the same error,
        // not take the state for repaired.
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(pass);
            auto stuck = one_pass(w);
            ASSERT_FALSE(stuck);
            EXPECT_EQ(stuck.error().kind(), c.error.kind());
            EXPECT_EQ(stuck.error().display(), c.error.display());
            EXPECT_EQ(w.node->blocks, 128u);
            // With another chain the scan falls back to its oldest checkpoint, 119, and stops
            // there because that one does not match either. A node that is merely behind leaves
            // the tip at 150.
            EXPECT_EQ(w.data.sapling->tip->height, c.other_chain ? 119u : 150u);
        }

        // Dropping the scan state removes the checkpoints that do not fit, so one pass can follow
        // the node's chain up to block 128.
        ASSERT_TRUE(reset_sapling_scan(w, std::nullopt));
        auto again = one_pass(w);
        ASSERT_TRUE(again) << again.error().display();
        EXPECT_TRUE(again->caught_up);
        EXPECT_EQ(w.data.sapling->tip->block_hash, node.block_hash(128));
        EXPECT_EQ(w.data.transparent.height, 128u);
    }
}

// A pass planned before a rescan brings back nothing of the state before
// it: neither the Sapling part nor the transparent one, whose query skipped
// the transactions then known (a coinbase at block 5, far below the tip).
TEST_F(SyncRegtest, RescanBetweenPrepareAndApply)
{
    // The blocks are 4 to a stranger, 1 to the wallet and 35 more, so the tip is 40 and the
    // wallet's coinbase is at block 5.
    Wallet w = restore();
    ASSERT_TRUE(node.generate(4, stranger()));
    ASSERT_TRUE(node.generate(1, w.addresses.front()));
    ASSERT_TRUE(node.generate(35, stranger()));
    ASSERT_TRUE(one_pass(w));
    ASSERT_EQ(w.data.transparent.txs.size(), 1u);
    // Kept for the end of the test, where a sync from nothing has to arrive at exactly this state
    // again.
    const TransparentState before = w.data.transparent;

    auto plan = prepare_sync(w);
    ASSERT_TRUE(plan);
    // The plan is moved into the fetch and the fetch into apply, so neither can be used twice. Up
    // to this point the wallet itself has not been touched.
    SyncFetch fetch = fetch_sync_data(std::move(*plan), PASS_BUDGET);
    ASSERT_TRUE(reset_sapling_scan(w, std::nullopt));
    auto outcome = apply_sync_results(w, std::move(fetch));
    // An outdated fetch is no error: the results are put aside, and the pass reports neither
    // progress nor being caught up, so the caller runs another.
    ASSERT_TRUE(outcome) << outcome.error().display();
    EXPECT_FALSE(outcome->caught_up);
    EXPECT_FALSE(outcome->progressed);
    EXPECT_FALSE(w.data.sapling->tip);
    // The transparent state must stay empty. Taking over the fetched part would set its height
    // near the tip without the coinbase of block 5, and later passes would have no reason to look
    // for it.
    EXPECT_EQ(w.data.transparent, TransparentState{});
    EXPECT_FALSE(stored().sapling->tip);
    EXPECT_EQ(stored().transparent, TransparentState{});

    auto next = one_pass(w);
    ASSERT_TRUE(next) << next.error().display();
    EXPECT_TRUE(next->caught_up);
    // Equality with the earlier state shows that the old coinbase came back, along with the
    // height.
    EXPECT_EQ(w.data.transparent, before);
}

TEST_F(SyncRegtest, SettingsChangeBetweenPrepareAndApply)
{
    Wallet w = restore();
    ASSERT_TRUE(node.generate(5, stranger()));
    ASSERT_TRUE(one_pass(w));
    // One block more than the wallet knows, so the fetch carries real news that must then be
    // thrown away.
    ASSERT_TRUE(node.generate(1, stranger()));
    auto plan = prepare_sync(w);
    SyncFetch fetch = fetch_sync_data(std::move(*plan), PASS_BUDGET);
    RpcConfig other = w.data.rpc;
    // One second more of timeout leads to the same node, yet it counts as a change: any difference
    // in the settings makes the fetched data unusable.
    other.timeout_secs += 1;
    ASSERT_TRUE(set_node_config(w, other));
    // Copied after the settings were changed, so the comparison below covers only what
    // apply_sync_results might alter.
    const WalletData before = w.data.clone();
    auto outcome = apply_sync_results(w, std::move(fetch));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), WalletError::internal("the node settings changed during the sync; sync again"));
    // The node state is empty after the refusal, so nothing learned under the old settings
    // remains.
    EXPECT_FALSE(w.node);
    EXPECT_EQ(w.data, before);
    // The next pass under the new settings makes the full check again.
    auto next = one_pass(w);
    ASSERT_TRUE(next) << next.error().display();
    EXPECT_TRUE(next->caught_up);
    // 5 + 1 blocks: the block from the discarded fetch is picked up by the new pass.
    EXPECT_EQ(next->node_tip, 6u);
}

TEST_F(SyncRegtest, ShieldedAddressIssuedBetweenPrepareAndApplyIsKept)
{
    Wallet w = restore();
    ASSERT_TRUE(node.generate(2, stranger()));
    auto plan = prepare_sync(w);
    SyncFetch fetch = fetch_sync_data(std::move(*plan), PASS_BUDGET);
    // Issued after the fetch, so the fetched data knows nothing of it. If apply wrote back the
    // Sapling state as it was at prepare, the address would be lost and could be issued a second
    // time.
    auto issued = new_shielded_address(w);
    ASSERT_TRUE(issued);
    ASSERT_TRUE(apply_sync_results(w, std::move(fetch)));
    EXPECT_EQ(current_shielded_address(w)->address, issued->address);
    // Both diversifier fields are compared with the file too, as the save at the end of the pass
    // could otherwise store the older values.
    EXPECT_EQ(stored().sapling->current_diversifier, w.data.sapling->current_diversifier);
    EXPECT_EQ(stored().sapling->next_diversifier, w.data.sapling->next_diversifier);

    // A payment to it is found.
    ASSERT_TRUE(node.pay_sapling(issued->address, 5000, ""));
    ASSERT_TRUE(one_pass(w));
    EXPECT_EQ(compute_balances(w).shielded, 5000u);
}

TEST_F(SyncRegtest, PendingExpiryWhateverTheMempoolHolds)
{
    Wallet w = restore();
    // The wallet's only coin is a coinbase. Without this setting it would not be offered for a
    // transparent send.
    ASSERT_TRUE(set_allow_unshielded_coinbase(w, true));
    ASSERT_TRUE(node.generate(1, w.addresses.front()));
    // 1 + 101 blocks make a tip of 102. The coinbase of block 1 then has 102 confirmations, enough
    // to be spent.
    ASSERT_TRUE(node.generate(101, stranger()));
    ASSERT_TRUE(one_pass(w));

    // A real send waits in the node's mempool.
    const auto spendable = spendable_utxos(w);
    ASSERT_EQ(spendable.size(), 1u);
    auto plan = plan_sweep(spendable);
    ASSERT_TRUE(plan) << plan.error().display();
    const auto recipient = parse_t_address(Network::Regtest, stranger());
    // 103 is the next block after the tip, and the transaction expires at 143. A sweep leaves no
    // change, so no change address is passed.
    auto signed_tx = sign_transparent_tx(*plan, 103, 103 + 40, *recipient, std::nullopt,
                                         [&](std::string_view a) { return secret_for_address(w.key_map, std::string(a)); });
    ASSERT_TRUE(signed_tx) << signed_tx.error().display();
    ASSERT_TRUE(node.send_raw(signed_tx->bytes)) << "the node refused the send";

    // Past its expiry height (the tip is 102) no block can take it, even
    // while the node's mempool still holds it.
    struct Case {
        const char* what;
        std::string txid;
        std::uint32_t expiry_height;
        bool stays;
    };
    // The second case gives the wallet's record an expiry of 50 although the transaction itself
    // expires at 143, so that the node still holds it while the wallet counts it as expired. In
    // the last case 103 is the very next block, so the send could still be mined and must stay.
    const Case cases[] = {
        {"expired, not in the mempool", std::string(64, '9'), 50, false},
        {"expired, still in the mempool", signed_tx->txid, 50, false},
        {"in the mempool before its expiry", signed_tx->txid, 103 + 40, true},
        {"unknown before its expiry", std::string(64, '9'), 103, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PendingTx pending;
        pending.txid = c.txid;
        pending.expiry_height = c.expiry_height;
        // Replaces the whole list, so each case is judged on its one entry. No block is added
        // between the cases, and the tip stays at 102.
        w.data.pending = {pending};
        auto outcome = one_pass(w);
        ASSERT_TRUE(outcome) << outcome.error().display();
        EXPECT_EQ(w.data.pending.size(), c.stays ? 1u : 0u);
    }
}

TEST_F(SyncRegtest, NothingChangedLeavesTheFileUntouched)
{
    Wallet w = restore();
    // The wallet owns a coin, so the second pass has real state to compare and not just an empty
    // wallet.
    ASSERT_TRUE(node.generate(1, w.addresses.front()));
    ASSERT_TRUE(node.generate(3, stranger()));
    ASSERT_TRUE(one_pass(w));
    const std::string before = wallet_tests::read_text(m_path);
    // The text alone would not reveal a rewrite with the same content; the modification time does.
    const auto written = std::filesystem::last_write_time(m_path);
    auto again = one_pass(w);
    ASSERT_TRUE(again) << again.error().display();
    EXPECT_TRUE(again->caught_up);
    EXPECT_EQ(wallet_tests::read_text(m_path), before);
    EXPECT_EQ(std::filesystem::last_write_time(m_path), written);
}

TEST_F(SyncRegtest, CatchingUpFromTheBirthday)
{
    Wallet w = restore();
    // Index 3 is paid, so addresses 1 to 3 are issued on the way; index 0 exists from the start.
    ASSERT_TRUE(node.generate(1, derived(w, 0, 3)));
    ASSERT_TRUE(node.generate(60, stranger()));
    auto outcome = sync_until_caught_up(w);
    ASSERT_TRUE(outcome) << outcome.error().display();
    EXPECT_TRUE(outcome->caught_up);
    // The count covers the whole run. A pass that issues addresses is not yet caught up, so the
    // last pass issues none, and the 3 must have been added up over the passes.
    EXPECT_EQ(outcome->new_addresses, 3u);
    EXPECT_EQ(outcome->utxo_count, 1u);
    EXPECT_EQ(outcome->node_tip, 61u);
}

}  // namespace
}  // namespace wallet
