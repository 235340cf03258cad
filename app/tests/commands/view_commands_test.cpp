// The overview, the history and the scan counters, answered from the display
// cache; the display texts of rows, balances and scan notes.

#include "app/src/commands/view_commands.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/src/display/display_texts.hpp"

using app::TxRow;
using wallet::HistoryEntry;

namespace {

// U+2212 takes three bytes in UTF-8 and differs from the ASCII hyphen, so an amount written with
// "-" would not compare equal.
const std::string MINUS = "\u2212";

// Amounts count the smallest unit, 100,000,000 to a coin, so a net of -100010000 reads as
// 1.00010000 with a minus sign. The height alone decides whether the entry counts as mined:
// without one it has 0 confirmations and no time, with one it has 3 and a fixed time. Each entry
// carries the same txid.
HistoryEntry entry(std::int64_t net, std::optional<std::uint32_t> height, bool coinbase = false, bool shielded = false,
                   std::vector<std::string> sent_to = {})
{
    HistoryEntry e;
    e.net = net;
    e.height = height;
    e.coinbase = coinbase;
    e.shielded = shielded;
    e.sent_to = std::move(sent_to);
    e.txid = std::string(64, 'a');
    e.confirmations = height ? 3 : 0;
    e.time = height ? std::optional<std::int64_t>(1700000000) : std::nullopt;
    return e;
}

TEST(TxRows, LabelsTagsAndAmounts)
{
    const std::string addr35 = "tmA1b2C3d4E5f6G7h8J9k1L2m3N4p5Q6r7S";
    struct Case {
        const char* name;
        HistoryEntry e;
        std::string dir, label, tag, amt;
    };
    // The direction does not follow from the sign alone. A net of -10000 without recipients is
    // "self", as is a net of zero, while a negative net with recipients is "out". The coinbase
    // flag wins over the positive net that would otherwise read "Received". A missing height gives
    // the tag "Pending" in place of "Transparent". The two recipients mark the limit of
    // shortening: ten characters stay whole, eleven become the first four, an ellipsis and the
    // last four.
    const std::vector<Case> cases = {
        {"unmined send", entry(-100010000, std::nullopt, false, false, {addr35}), "out",
         "Sent to " + addr35.substr(0, 4) + "\u2026" + addr35.substr(addr35.size() - 4), "Pending",
         MINUS + "1.00010000"},
        {"self transfer", entry(-10000, 50), "self", "Moved between your addresses", "Transparent", MINUS + "0.00010000"},
        {"coinbase", entry(625000000, 1234, true), "coinbase", "Block reward, #1,234", "Coinbase", "+6.25000000"},
        {"shielded receive", entry(5000, 60, false, true), "in", "Received", "Shielded", "+0.00005000"},
        {"zero net", entry(0, 60), "self", "Moved between your addresses", "Transparent", "0.00000000"},
        {"two recipients", entry(-3, 60, false, false, {"0123456789", "0123456789a"}), "out",
         "Sent to 0123456789, 0123\u2026789a", "Transparent", MINUS + "0.00000003"},
    };
    for (const auto& c : cases) {
        const TxRow row = app::make_tx_row(c.e);
        EXPECT_EQ(row.dir, c.dir) << c.name;
        EXPECT_EQ(row.label, c.label) << c.name;
        EXPECT_EQ(row.tag, c.tag) << c.name;
        EXPECT_EQ(row.amt, c.amt) << c.name;
        EXPECT_EQ(row.height, c.e.height) << c.name;
        EXPECT_EQ(row.confirmations, c.e.confirmations) << c.name;
    }
    EXPECT_EQ(app::shorten_middle(addr35).size(), 4 + 3 + 4u);  // 9 characters, "…" is 3 bytes
    // The magnitude of INT64_MIN, 9223372036854775808, is one more than an int64_t can hold, so a
    // plain negation would overflow. The text must still show all its digits.
    EXPECT_EQ(app::signed_amount_text(INT64_MIN), MINUS + "92233720368.54775808");
}

TEST(SubBalances, AlwaysFourRows)
{
    // Only one amount is set. The other three rows must still appear, with zeros, and the order of
    // the rows is fixed.
    wallet::Balances b;
    b.spendable = 150000000;
    const auto rows = app::make_sub_balances(b);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], (app::SubBalance{"Spendable", "1.50000000 VLN"}));
    EXPECT_EQ(rows[1], (app::SubBalance{"Coinbase, immature (under 100 blocks)", "0.00000000 VLN"}));
    EXPECT_EQ(rows[2], (app::SubBalance{"Coinbase, mature (shield before spending)", "0.00000000 VLN"}));
    EXPECT_EQ(rows[3], (app::SubBalance{"Pending", "0.00000000 VLN"}));
}

TEST(ScanNote, Cases)
{
    struct Case {
        std::optional<std::uint32_t> tip, scan_tip;
        std::uint32_t transparent;
        app::ScanReading scan;
        std::string note;
    };
    // A note needs a known node tip and a scan that lags behind it. The transparent height counts
    // too: at 1990 of 2000 it brings up the note even though the scan tip shown is already 2,000.
    // A usable reading of the running scan replaces the cached scan tip, 1800 over 1500, and also
    // stands in when there is none, as with 10.
    const std::vector<Case> cases = {
        {2000, 1500, 2000, {},
         "Still scanning: shown as of block 1,500 of 2,000. Newer transactions appear as the scan reaches them."},
        {2000, 2000, 1990, {},
         "Still scanning: shown as of block 2,000 of 2,000. Newer transactions appear as the scan reaches them."},
        {2000, std::nullopt, 2000, {}, "Still scanning (node at block 2,000). Shown: what the wallet knows so far."},
        {std::nullopt, 5, 5, {}, ""},
        {2000, 2000, 2000, {}, ""},
        {2000, 1500, 2000, {true, 1800},
         "Still scanning: shown as of block 1,800 of 2,000. Newer transactions appear as the scan reaches them."},
        {2000, 1500, 2000, {true, 2500},  // a reading above the tip is not used
         "Still scanning: shown as of block 1,500 of 2,000. Newer transactions appear as the scan reaches them."},
        {2000, std::nullopt, 0, {true, 10},
         "Still scanning: shown as of block 10 of 2,000. Newer transactions appear as the scan reaches them."},
    };
    for (const auto& c : cases) {
        app::ViewCache cache;
        cache.status.node_tip = c.tip;
        cache.heights.scan_tip = c.scan_tip;
        cache.heights.transparent_height = c.transparent;
        EXPECT_EQ(app::scan_note(cache, c.scan), c.note);
    }
}

// No test here opens a wallet. Each fills the state's shared slots by hand and then calls the
// commands, which shows that the answers need nothing but those slots.
class ViewCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test programs that run at the same time out of each other's folder.
        m_dir = std::filesystem::temp_directory_path() / ("vw-view-" + std::to_string(::getpid()));
        m_app = app::load_app_state(m_dir);
    }
    std::filesystem::path m_dir;
    std::shared_ptr<app::AppState> m_app;
};

TEST_F(ViewCommands, LockedWithoutWallet)
{
    EXPECT_EQ(app::wallet_overview(*m_app).error(), "The wallet is locked.");
    EXPECT_EQ(app::wallet_history(*m_app).error(), "The wallet is locked.");
    // Without counters the progress is an empty optional, not a refusal like the two commands
    // above.
    EXPECT_FALSE(app::scan_progress(*m_app).has_value());
}

TEST_F(ViewCommands, OverviewAmountsFromTheCache)
{
    // The flag alone lifts the refusal; the wallet slot stays empty.
    m_app->unlocked = true;
    {
        // The guard lives only in this block, so the view is free again before the command reads
        // it.
        auto view = m_app->view.lock();
        wallet::Balances b;
        b.total = 500000000;
        b.shielded = 200000000;
        b.pending_shielded_change = 50000000;
        // The transparent part is 500000000 - 200000000 - 50000000 = 250000000. This immature
        // amount fills it completely, which leaves nothing to shield.
        b.immature_coinbase = 250000000;
        view->balances = b;
        view->heights.transparent_height = 10;
        view->wallet_network = chain::Network::Regtest;
        view->node_config = wallet::RpcConfig{"http://127.0.0.1:1", std::nullopt, 15, wallet::RpcMode::Custom};
        for (int i = 0; i < 500; ++i) view->history_entries.push_back(entry(1, 5));
    }
    const auto o = app::wallet_overview(*m_app);
    ASSERT_TRUE(o) << o.error();
    EXPECT_EQ(o->total, "5.00000000 VLN");
    EXPECT_EQ(o->transparent, "2.50000000 VLN");
    EXPECT_EQ(o->shielded, "2.00000000 VLN");
    EXPECT_EQ(o->shielded_note, "0.50000000 VLN pending");
    EXPECT_FALSE(o->shieldable);  // immature coinbase only
    EXPECT_EQ(o->sub.size(), 4u);
    // The overview cuts the 500 entries to five rows; the history below returns them all.
    EXPECT_EQ(o->activity.size(), 5u);
    EXPECT_EQ(o->network, chain::Network::Regtest);
    EXPECT_EQ(o->mode, wallet::RpcMode::Custom);
    EXPECT_EQ(app::wallet_history(*m_app)->rows.size(), 500u);

    // Shielded plus pending change above the total never goes negative.
    m_app->view.lock()->balances->shielded = 480000000;
    // Here 480000000 + 50000000 is 30000000 more than the total of 500000000, and the difference
    // is held at zero.
    EXPECT_EQ(app::wallet_overview(*m_app)->transparent, "0.00000000 VLN");
}

TEST_F(ViewCommands, FreshWalletShowsDashes)
{
    m_app->unlocked = true;
    {
        auto view = m_app->view.lock();
        *view = app::ViewCache::starting_state();
        // Balances are present but all zero, and the overview must still show dashes: in the
        // starting state a zero would pass for a known balance.
        view->balances = wallet::Balances{};
        view->history_entries = {entry(1, 5), entry(2, 6), entry(3, 7)};
    }
    const auto o = app::wallet_overview(*m_app);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->total, "\u2014");
    EXPECT_EQ(o->transparent, "\u2014");
    EXPECT_EQ(o->spendable, "\u2014");
    EXPECT_EQ(o->shielded, "\u2014");
    EXPECT_TRUE(o->sub.empty());
    EXPECT_FALSE(o->shieldable);
    EXPECT_EQ(o->activity.size(), 3u);
    EXPECT_EQ(o->sync, (app::SyncStatus{false, "Connecting\u2026", "Your node"}));
    EXPECT_FALSE(o->network.has_value());
    // The whole text is compared, so the names and order of the fields are fixed as well. An
    // absent network or mode is written as null, an empty note as an empty string.
    EXPECT_EQ(app::to_json_text(*o),
              "{\"total\":\"\u2014\",\"transparent\":\"\u2014\",\"spendable\":\"\u2014\",\"sub\":[],\"shielded\":"
              "\"\u2014\",\"shieldedNote\":\"\",\"shieldable\":false,\"network\":null,\"activity\":[" +
                  app::to_json_text(app::make_tx_row(entry(1, 5))) + "," +
                  app::to_json_text(app::make_tx_row(entry(2, 6))) + "," +
                  app::to_json_text(app::make_tx_row(entry(3, 7))) +
                  "],\"sync\":{\"ok\":false,\"label\":\"Connecting\u2026\",\"detail\":\"Your node\"},\"scanNote\":"
                  "\"\",\"mode\":null}");
}

TEST_F(ViewCommands, ScanProgressFromTheSlot)
{
    // The slot shares these counters through the pointer. The state is left locked here, so
    // progress is answered without the unlocked flag.
    auto counters = std::make_shared<wallet::ScanProgress>();
    counters->store_scanned(90);
    counters->store_target(100);
    *m_app->scan.lock() = counters;
    const auto p = app::scan_progress(*m_app);
    ASSERT_TRUE(p);
    EXPECT_EQ(app::to_json_text(p), "{\"scanned\":90,\"target\":100}");
    *m_app->scan.lock() = nullptr;
    // Clearing the slot turns the answer into JSON null, not an object with zeros.
    EXPECT_EQ(app::to_json_text(app::scan_progress(*m_app)), "null");
}

}  // namespace
