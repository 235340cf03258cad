// Rescanning from a birthday and the unshielded-coinbase option, on real
// wallet files in scratch folders.

#include "wallet/src/wallet/rescan.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "wallet/src/records/wallet_data.hpp"
#include "wallet/src/storage/wallet_file.hpp"
#include "wallet/src/wallet/addresses.hpp"
#include "wallet/src/wallet/balances.hpp"
#include "wallet/tests/support/fixtures.hpp"

namespace wallet {
namespace {

namespace fs = std::filesystem;
using chain::Network;

// Restores wallets from a phrase into scratch files, changes their state in memory, calls
// reset_sapling_scan or set_allow_unshielded_coinbase, and compares the result both in memory and
// on disk. The two sides are checked separately because they can differ: a reset whose save fails
// still holds in memory, and the coinbase option changes without touching the file. Tests that
// loop over cases point m_path at a new file before each restore.
const std::string& PHRASE = wallet_tests::TEST_PHRASE;
const std::string& PASS = wallet_tests::TEST_PASSPHRASE;
const std::string MAINNET_ONLY_SHIELDED =
    "Mainnet consensus requires mined coins to be shielded first; the unshielded-coinbase exception is "
    "Testnet/Regtest only";

class RescanTest : public wallet_tests::ScratchWalletTest {
protected:
    // Reads m_path at the time of the call, so a test picks the file by assigning m_path first.
    // The explicit move is needed because the wallet sits inside the returned expected, and a
    // plain return of *w would ask for a copy.
    Wallet restore(std::uint32_t birthday, Network network = Network::Testnet)
    {
        auto w = restore_from_phrase(m_path, PASS, PHRASE, network, RpcConfig::own_node(network), birthday);
        EXPECT_TRUE(w) << w.error().display();
        return std::move(*w);
    }
};

TEST_F(RescanTest, ResetForgetsTheScanAndTheTransparentStateAndKeepsTheShownAddress)
{
    Wallet w = restore(1001);
    // Asking for a new address first means the shown address need not be the one a fresh state
    // starts with, which gives the later comparison something to prove.
    ASSERT_TRUE(new_shielded_address(w));
    const AddressInfo shown = current_shielded_address(w).value();
    const auto current = w.data.sapling->current_diversifier;
    const auto next = w.data.sapling->next_diversifier;

    // What a scan and a transparent sync would have stored.
    NoteRec note;
    note.value = 70000;
    ScanPoint point{.height = 1500, .block_hash = std::string(64, 'b'), .tree = "00", .notes = {note}};
    w.data.sapling->tip = point;
    w.data.sapling->history.push_back(point);
    TxInfo tx;
    tx.txid = std::string(64, 'c');
    tx.height = 1500;
    tx.outputs.push_back({5000, w.addresses.front()});
    w.data.sapling->txs.emplace(tx.txid, tx);
    w.data.transparent.txs.emplace(tx.txid, tx);
    w.data.transparent.height = 1500;
    w.data.labels["tmX"] = "Label";
    StoredUtxo utxo;
    utxo.utxo = NodeUtxo{w.addresses.front(), tx.txid, 0, "76a914" + std::string(40, '0') + "88ac", 5000, 1500};
    w.data.transparent.utxos.push_back(utxo);
    // Taken before the reset: the zero balances checked afterwards mean something only because
    // 70000 shielded and 5000 spendable were there to lose.
    const Balances funds = compute_balances(w);
    ASSERT_EQ(funds.shielded, 70000u);
    const WalletData before = [&] {
        WalletData copy;
        copy.labels = w.data.labels;
        return copy;
    }();
    // Progress is set well past the birthday. The reset must pull the scanned height back to 1000,
    // the block before birthday 1001, and leave the target of 2000 alone.
    w.scan_progress->store_scanned(1500);
    w.scan_progress->target.store(2000);
    const auto generation = w.sapling_generation;

    auto got = reset_sapling_scan(w, std::nullopt);
    ASSERT_TRUE(got) << got.error().display();
    EXPECT_EQ(*got, 1001u);
    EXPECT_EQ(w.scan_progress->load_scanned(), 1000u);
    EXPECT_EQ(w.scan_progress->target.load(), 2000u);
    EXPECT_EQ(w.sapling_generation, generation + 1);

    // The expected state is a fresh one plus the two diversifiers, compared as a whole, so a
    // leftover tip, history point or transaction would fail the test.
    SaplingState want = SaplingState::create(1001);
    want.current_diversifier = current;
    want.next_diversifier = next;
    EXPECT_EQ(*w.data.sapling, want);
    EXPECT_EQ(current_shielded_address(w).value(), shown);
    EXPECT_EQ(w.data.labels, before.labels);
    // The transparent part starts over too: its height, outputs and records
    // come back with the next sync, from the node then in use.
    EXPECT_EQ(w.data.transparent, TransparentState{});
    ASSERT_EQ(funds.spendable, 5000u);
    const Balances after = compute_balances(w);
    EXPECT_EQ(after.shielded, 0u);
    EXPECT_EQ(after.spendable, 0u);
    // The address list is not part of the transparent state that was cleared, so the wallet still
    // knows its address.
    EXPECT_EQ(w.addresses.size(), 1u);

    // The same reset must also have reached the wallet file, not just memory.
    const WalletData data = stored();
    EXPECT_EQ(*data.sapling, want);
    EXPECT_EQ(data.transparent, TransparentState{});
    EXPECT_EQ(data.labels, before.labels);
}

TEST_F(RescanTest, TheBirthdayOfARescan)
{
    struct Case {
        std::uint32_t stored;
        std::optional<std::uint32_t> height;
        std::uint32_t want;
    };
    // Without a height the stored birthday is used; a height of 0 is raised to 1; heights above or
    // below the stored birthday are taken as given.
    const Case cases[] = {
        {1001, std::nullopt, 1001},
        {1001, 0, 1},
        {1001, 1, 1},
        {1001, 5000, 5000},
        {1001, 20, 20},
    };
    int n = 0;
    for (const Case& c : cases) {
        m_path = m_dir / ("case" + std::to_string(n++) + ".wallet");
        Wallet w = restore(c.stored);
        auto got = reset_sapling_scan(w, c.height);
        ASSERT_TRUE(got) << got.error().display();
        EXPECT_EQ(*got, c.want);
        // With the birthday never below 1 this cannot wrap: a requested height of 0 becomes
        // birthday 1 and scanned height 0.
        EXPECT_EQ(w.scan_progress->load_scanned(), c.want - 1);
        EXPECT_EQ(stored().sapling->birthday, c.want);
        // A rescan without a height uses the birthday just stored.
        EXPECT_EQ(reset_sapling_scan(w, std::nullopt).value(), c.want);
    }
}

TEST_F(RescanTest, EveryRescanRaisesTheGeneration)
{
    Wallet w = restore(10);
    const auto generation = w.sapling_generation;
    ASSERT_TRUE(reset_sapling_scan(w, std::nullopt));
    ASSERT_TRUE(reset_sapling_scan(w, 3));
    EXPECT_EQ(w.sapling_generation, generation + 2);
}

TEST_F(RescanTest, ResetFailures)
{
    Wallet w = restore(10);
    // Saves fail: the wallet's path names a folder that is not empty.
    w.path = m_dir / "blocked";
    // The inner folder is what makes the path non-empty, so that a file cannot simply take its
    // place.
    fs::create_directories(w.path / "inside");
    const auto generation = w.sapling_generation;
    auto failed = reset_sapling_scan(w, 50);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind(), WalletErrorKind::Io) << failed.error().display();
    // The reset stays in memory.
    EXPECT_EQ(w.data.sapling->birthday, 50u);
    // The generation rises even though the save failed, since the state in memory was replaced all
    // the same.
    EXPECT_EQ(w.sapling_generation, generation + 1);
    // The file from the restore still holds birthday 10, untouched by the failed save.
    EXPECT_EQ(stored().sapling->birthday, 10u);

    // With no Sapling state there is nothing to reset: the call fails before it raises the
    // generation, which stays where the previous call left it.
    w.data.sapling.reset();
    EXPECT_EQ(reset_sapling_scan(w, 50).error(), WalletError::internal("no sapling state"));
    EXPECT_EQ(w.sapling_generation, generation + 1);
}

TEST_F(RescanTest, UnshieldedCoinbaseOnlyOffMainnet)
{
    struct Case {
        Network network;
        bool allow;
        bool ok;
    };
    // Only switching the option on for Mainnet is refused; switching it off is accepted on every
    // network.
    const Case cases[] = {
        {Network::Testnet, true, true},  {Network::Regtest, true, true},  {Network::Mainnet, true, false},
        {Network::Testnet, false, true}, {Network::Regtest, false, true}, {Network::Mainnet, false, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        m_path = m_dir / ("case" + std::to_string(n++) + ".wallet");
        Wallet w = restore(1, c.network);
        const std::string before = wallet_tests::read_text(m_path);
        // Starting from the opposite value makes both outcomes visible: success must flip the
        // option, and a refusal must leave it as it was.
        w.allow_unshielded_coinbase = !c.allow;
        auto got = set_allow_unshielded_coinbase(w, c.allow);
        if (c.ok) {
            EXPECT_TRUE(got) << got.error().display();
            EXPECT_EQ(w.allow_unshielded_coinbase, c.allow);
        } else {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error(), WalletError::internal(MAINNET_ONLY_SHIELDED));
            EXPECT_EQ(w.allow_unshielded_coinbase, !c.allow);
        }
        // Whether accepted or refused, the call leaves the wallet file's text as it was.
        EXPECT_EQ(wallet_tests::read_text(m_path), before);
    }
}

}  // namespace
}  // namespace wallet
