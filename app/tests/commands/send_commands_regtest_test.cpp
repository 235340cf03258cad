// The money-moving commands against the regtest node, which checks every
// signature and proof: a transparent send, shielding, a shielded send, a key
// import with a sweep of its funds and a sweep of the transparent balance go
// from preview to a mined transaction, with their log lines and no secret in
// the log; a preview that was confirmed, cancelled, locked away or dropped by
// a network switch can no longer be confirmed.

#include "app/src/commands/send_commands.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/src/commands/lifecycle_commands.hpp"
#include "app/src/commands/settings_commands.hpp"
#include "app/src/worker/sync_worker.hpp"
#include "app/tests/support/regtest_app_fixture.hpp"
#include "app/tests/support/captured_log.hpp"
#include "chain_protocol/src/value/network.hpp"
#include "protocol/src/encoding/base58.hpp"
#include "tools/regtest_node/testing/regtest_testing.hpp"
#include "wallet/src/keys/transparent.hpp"
#include "wallet/src/wallet/wallet.hpp"
#include "wallet/tests/support/send_fixtures.hpp"

using namespace std::chrono_literals;

namespace {

using chain::Network;

constexpr std::string_view NO_LONGER_VALID = "This preview is no longer valid. Review the send again.";

std::string stranger() { return wallet::encode_t_address(Network::Regtest, wallet::PubkeyHash{}); }

// A compressed WIF key of the regression-test network.
std::string regtest_wif(std::uint8_t fill)
{
    std::vector<std::uint8_t> payload{chain::network_params(Network::Regtest).wif_version};
    payload.insert(payload.end(), 32, fill);
    payload.push_back(0x01);
    return protocol::encoding::base58check_encode(payload);
}

// "1.50000000 VLN" as a log line writes it.
std::string log_coins(const std::string& display)
{
    return display.substr(0, display.size() - std::string(" VLN").size());
}

template <class T>
std::string refusal(const app::CommandResult<T>& result)
{
    return result ? std::string("(no refusal)") : result.error();
}

class SendCommandsRegtest : public testsupport_app::RegtestAppTest {
protected:
    void SetUp() override
    {
        RegtestAppTest::SetUp();
        m_app->sapling_params_loader = wallet_tests::load_test_params;
        app::SettingsView view = own_node_view(m_node->port());
        view.allow_unshielded_coinbase = true;
        ASSERT_TRUE(app::settings_set_body(m_app, view));
    }

    // The wallet file opened again and installed, as unlocking does.
    void open_and_install()
    {
        auto w = wallet::open_wallet(m_dir / "x.wallet", testsupport_app::TEST_PASSPHRASE);
        ASSERT_TRUE(w) << w.error().display();
        w->allow_unshielded_coinbase = true;
        ASSERT_TRUE(app::install_wallet(m_app, std::move(*w)));
    }

    // Coinbases of `count` blocks to the address, matured by 100 more.
    void fund(const std::string& address, std::uint32_t count)
    {
        ASSERT_TRUE(m_node->call("generatetoaddress", {count, address}));
        ASSERT_TRUE(m_node->call("generatetoaddress", {100, stranger()}));
    }

    // Confirms the preview, checks the node holds the transaction, mines it
    // and checks it is in a block. The txid; the log lines it adds.
    std::string confirm_and_mine(const app::PreviewView& preview, std::vector<std::string>& lines)
    {
        auto txid = app::send_confirm_body(*m_app, preview.id);
        EXPECT_TRUE(txid) << txid.error();
        if (!txid) return {};
        EXPECT_EQ(txid->size(), 64u);
        EXPECT_TRUE(m_node->call("getrawtransaction", {*txid}));
        EXPECT_TRUE(m_node->call("generatetoaddress", {1, stranger()}));
        auto mined = m_node->call("getrawtransaction", {*txid, 1});
        EXPECT_TRUE(mined);
        if (mined) {
            EXPECT_EQ(mined->at("confirmations").get<std::uint32_t>(), 1u);
        }
        const std::string label = "confirm " + preview.kind;
        lines.push_back("INFO " + label + ": signing and broadcasting, amount " + log_coins(preview.amount) +
                        ", fee " + log_coins(preview.fee));
        lines.push_back("INFO " + label + ": broadcast ok, txid " + *txid);
        return *txid;
    }

    static std::string ok_line(const std::string& label, const app::PreviewView& p)
    {
        return "INFO " + label + ": preview ok, kind " + p.kind + ", amount " + log_coins(p.amount) + ", fee " +
               log_coins(p.fee) + ", " + p.inputs + " inputs, " + p.notes + " notes";
    }
};

TEST_F(SendCommandsRegtest, EveryKindOfSendFromPreviewToABlock)
{
    testsupport_app::CapturedLog log;
    std::vector<std::string> lines;
    {
        wallet::Wallet w = restored_wallet(Network::Regtest, own_node(), "x.wallet", 1);
        w.allow_unshielded_coinbase = true;
        ASSERT_TRUE(app::install_wallet(m_app, std::move(w)));
    }
    const std::string own = m_app->view.lock()->transparent_address;
    fund(own, 2);
    const std::string to = wallet::encode_t_address(Network::Regtest, wallet::PubkeyHash{0x42});

    // A transparent send, typed with spaces around the recipient and amount.
    auto send = app::send_preview_body(*m_app, {" " + to + " ", " 1.5 ", false, std::nullopt, false});
    ASSERT_TRUE(send) << send.error();
    EXPECT_EQ(send->to, to);
    EXPECT_EQ(send->kind, "transparent");
    EXPECT_EQ(send->amount, "1.50000000 VLN");
    EXPECT_EQ(send->fee, "0.00010000 VLN");
    EXPECT_EQ(send->total, "1.50010000 VLN");
    EXPECT_EQ(send->change, "4.74990000 VLN");
    EXPECT_EQ(send->dust, "");
    EXPECT_EQ(send->inputs, "1");
    EXPECT_EQ(send->notes, "0");
    EXPECT_EQ(send->memo, "");
    lines.push_back("INFO send: preview requested, to " + to.substr(0, 6) + "\u2026");
    lines.push_back("INFO send: preview ok, kind transparent, amount 1.50000000, fee 0.00010000, 1 inputs, 0 notes");
    confirm_and_mine(*send, lines);

    // A second confirmation of the same preview.
    EXPECT_EQ(refusal(app::send_confirm_body(*m_app, send->id)), NO_LONGER_VALID);
    lines.push_back("ERROR confirm: refused, preview no longer valid");

    // Shielding every transparent coin, then a payment from the notes.
    auto shield = app::shield_preview_body(*m_app);
    ASSERT_TRUE(shield) << shield.error();
    EXPECT_EQ(shield->kind, "shield");
    EXPECT_EQ(shield->change, "None");
    lines.push_back(ok_line("shield", *shield));
    confirm_and_mine(*shield, lines);

    auto shielded = app::send_preview_body(*m_app, {to, "1", false, std::nullopt, true});
    ASSERT_TRUE(shielded) << shielded.error();
    EXPECT_EQ(shielded->kind, "shielded");
    EXPECT_EQ(shielded->notes, "1");
    lines.push_back("INFO send (shielded): preview requested, to " + to.substr(0, 6) + "\u2026");
    lines.push_back(ok_line("send (shielded)", *shielded));
    confirm_and_mine(*shielded, lines);

    // A key imported (twice: the same address), its coins swept into the wallet.
    const std::string wif = regtest_wif(0x11);
    auto imported = app::import_key_body(*m_app, platform::SecretString(wif));
    ASSERT_TRUE(imported) << imported.error();
    EXPECT_EQ(app::import_key_body(*m_app, platform::SecretString(wif)).value_or(""), *imported);
    EXPECT_FALSE(app::import_key_body(*m_app, platform::SecretString(std::string("not a key"))));
    fund(*imported, 1);
    auto swept_in = app::import_sweep_preview_body(*m_app, *imported);
    ASSERT_TRUE(swept_in) << swept_in.error();
    EXPECT_TRUE(swept_in->sweep);
    EXPECT_EQ(swept_in->amount, "6.24990000 VLN");
    lines.push_back(ok_line("import sweep", *swept_in));
    confirm_and_mine(*swept_in, lines);

    // The whole transparent balance swept out; MAX ignores the amount.
    auto sweep = app::send_preview_body(*m_app, {to, "12345", true, std::nullopt, false});
    ASSERT_TRUE(sweep) << sweep.error();
    EXPECT_TRUE(sweep->sweep);
    lines.push_back("INFO sweep: preview requested, to " + to.substr(0, 6) + "\u2026");
    lines.push_back(ok_line("sweep", *sweep));
    confirm_and_mine(*sweep, lines);

    EXPECT_EQ(log.lines(), lines);
    // Nothing secret in the log, neither captured nor in the log folder.
    EXPECT_EQ(log.all_text().find(wif), std::string::npos);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_dir)) {
        if (!entry.is_regular_file() || entry.path().filename().string().find("gui.log") == std::string::npos) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text.find(wif), std::string::npos) << entry.path();
    }
}

TEST_F(SendCommandsRegtest, APreviewCancelledLockedAwayOrDroppedByANetworkSwitchIsNoLongerValid)
{
    testsupport_app::CapturedLog log;
    {
        wallet::Wallet w = restored_wallet(Network::Regtest, own_node(), "x.wallet", 1);
        w.allow_unshielded_coinbase = true;
        ASSERT_TRUE(app::install_wallet(m_app, std::move(w)));
    }
    fund(m_app->view.lock()->transparent_address, 1);
    const std::string to = stranger();
    const app::SendRequest request{to, "1", false, std::nullopt, false};

    // MAX with a memo is refused before anything else.
    EXPECT_EQ(refusal(app::send_preview_body(*m_app, {to, std::nullopt, true, " ", false})),
              "MAX only sweeps the transparent balance without a memo. Enter an amount.");

    // Cancelled; a cancel of an id that is not pending is no failure.
    auto cancelled = app::send_preview_body(*m_app, request);
    ASSERT_TRUE(cancelled) << cancelled.error();
    EXPECT_TRUE(app::send_cancel(*m_app, cancelled->id));
    EXPECT_TRUE(app::send_cancel(*m_app, cancelled->id));
    EXPECT_EQ(refusal(app::send_confirm_body(*m_app, cancelled->id)), NO_LONGER_VALID);

    // Locked, then opened again.
    auto locked = app::send_preview_body(*m_app, request);
    ASSERT_TRUE(locked) << locked.error();
    ASSERT_TRUE(app::lock_wallet_body(m_app));
    open_and_install();
    EXPECT_EQ(refusal(app::send_confirm_body(*m_app, locked->id)), NO_LONGER_VALID);

    // A switch to another network.
    auto switched = app::send_preview_body(*m_app, request);
    ASSERT_TRUE(switched) << switched.error();
    app::SettingsView testnet;
    ASSERT_TRUE(app::settings_set_body(m_app, testnet));
    EXPECT_EQ(refusal(app::send_confirm_body(*m_app, switched->id)), NO_LONGER_VALID);
}

}  // namespace
