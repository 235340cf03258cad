// A session through the command table, with the arguments as the pages send
// them, on a restored (so backed-up) wallet that the regtest node keeps in
// sync: the wallet's own recovery phrase, a key in WIF form with a hyphen
// typed into it and the passphrase are pasted into every field the pages
// offer. The request and failure lines are written, and none of the three
// reaches the log file, which only its owner may read.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/src/commands/command_table.hpp"
#include "app/src/commands/settings_commands.hpp"
#include "app/src/log/log.hpp"
#include "app/tests/support/regtest_app_fixture.hpp"
#include "app/tests/support/scratch.hpp"
#include "chain_protocol/src/value/network.hpp"
#include "protocol/src/encoding/base58.hpp"
#include "wallet/src/keys/transparent.hpp"

namespace {

using chain::Network;

// A compressed WIF key of the regression-test network.
std::string regtest_wif()
{
    std::vector<std::uint8_t> payload{chain::network_params(Network::Regtest).wif_version};
    payload.insert(payload.end(), 32, 0x5c);
    payload.push_back(0x01);
    return protocol::encoding::base58check_encode(payload);
}

// A JSON string of the text (the texts here need no escapes but quotes).
std::string quoted(const std::string& text) { return "\"" + text + "\""; }

std::string hidden(const std::string& text) { return "(text hidden, " + std::to_string(text.size()) + " bytes)"; }

class SecretLog : public testsupport_app::RegtestAppTest {
protected:
    void SetUp() override
    {
        RegtestAppTest::SetUp();
        ::setenv("VORLANE_GUI_WALLET_DIR", m_dir.c_str(), 1);
        ASSERT_TRUE(app::settings_set_body(m_app, own_node_view(m_node->port())));
        // The log of this process: in the scratch folder when this test
        // resolves it first, as it does when it runs alone.
        ASSERT_TRUE(app::logs_dir());
        m_log = *app::logs_dir() / app::LOG_FILE_NAME;
        std::error_code ec;
        m_offset = std::filesystem::file_size(m_log, ec);
        if (ec) m_offset = 0;
    }

    app::CommandReply call(const std::string& name, const std::string& args)
    {
        const app::CommandEntry* entry = app::find_command(name);
        if (!entry) return std::unexpected("no command " + name);
        return entry->run(m_app, args);
    }

    std::string log_text() { return app_tests::read_text(m_log).substr(m_offset); }

    std::filesystem::path m_log;
    std::uintmax_t m_offset = 0;
};

TEST_F(SecretLog, NoSecretTypedIntoAnyFieldReachesTheLog)
{
    const std::string passphrase = "harbour lights at dawn, 4711";
    const std::string phrase = testsupport_app::TEST_PHRASE;
    const std::string wif = regtest_wif();
    const std::string wif_typed = wif.substr(0, 26) + "-" + wif.substr(26);
    const std::string payee = wallet::encode_t_address(Network::Regtest, wallet::PubkeyHash{0x42});

    ASSERT_TRUE(call("restore_wallet", R"({"phrase":)" + quoted(phrase) + R"(,"passphrase":)" + quoted(passphrase) +
                                           R"(,"confirm":)" + quoted(passphrase) + R"(,"birthday":"1"})"));
    // A send to a real address: its request line shows the address shortened.
    (void)call("send_preview", R"({"req":{"to":)" + quoted(payee) + R"(,"amount":"1","max":false}})");

    for (const std::string& secret : {phrase, wif_typed, passphrase}) {
        const std::string s = quoted(secret);
        for (const std::string& req : {
                 R"({"to":)" + s + R"(,"amount":"1","max":false})",
                 R"({"to":)" + s + R"(,"amount":"1","max":false,"fromShielded":true})",
                 R"({"to":)" + s + R"(,"amount":null,"max":true})",
                 R"({"to":)" + quoted(payee) + R"(,"amount":)" + s + R"(,"max":false})",
                 R"({"to":)" + quoted(payee) + R"(,"amount":"1","max":false,"memo":)" + s + "}",
             }) {
            EXPECT_FALSE(call("send_preview", R"({"req":)" + req + "}")) << req;
        }
        EXPECT_FALSE(call("import_sweep_preview", R"({"from":)" + s + "}"));
        EXPECT_FALSE(call("import_shield_preview", R"({"from":)" + s + "}"));
        EXPECT_FALSE(call("import_key", R"({"wif":)" + s + "}"));
        (void)call("onboard_verify", R"({"answers":[{"n":1,"w":)" + s + "}]}");
        EXPECT_FALSE(call("restore_check_birthday", R"({"birthday":)" + s + "}"));
        EXPECT_TRUE(call("send_cancel", R"({"id":)" + s + "}"));
        EXPECT_FALSE(call("send_confirm", R"({"id":)" + s + "}"));
    }
    ASSERT_TRUE(call("lock_wallet", "{}"));
    for (const std::string& secret : {phrase, wif_typed, passphrase}) {
        const std::string s = quoted(secret);
        if (secret != passphrase) {
            EXPECT_FALSE(call("unlock", R"({"passphrase":)" + s + "}"));
        }
        EXPECT_FALSE(call("onboard_new", R"({"passphrase":)" + s + R"(,"confirm":)" + s + "}"));
        EXPECT_FALSE(call("restore_wallet", R"({"phrase":)" + s + R"(,"passphrase":)" + s + R"(,"confirm":)" + s +
                                                R"(,"birthday":null})"));
        (void)call("settings_set", R"({"settings":{"network":"Regtest","nodeMode":"Custom","rpcPort":0,"cookiePath":)" +
                                       s + R"(,"customUrl":)" + s + "}}");
    }

    const std::string text = log_text();
    // The session wrote its request and failure lines, with the typed texts
    // hidden and the real address shortened.
    for (const std::string& secret : {phrase, wif_typed, passphrase}) {
        for (const char* label : {"send", "send (shielded)", "sweep"}) {
            EXPECT_NE(text.find(std::string(" INFO ") + label + ": preview requested, to " + hidden(secret) + "\n"),
                      std::string::npos)
                << label << "\n" << text;
        }
        EXPECT_NE(text.find(" ERROR send: failed, InvalidAmount: Invalid amount: " + hidden(secret) + "\n"),
                  std::string::npos)
            << text;
        for (const char* label : {"send: failed, ", "send (shielded): failed, ", "sweep: failed, ",
                                  "import sweep: failed, ", "import shield: failed, "}) {
            EXPECT_NE(text.find(label + std::string("InvalidAddress: Invalid address: ") + hidden(secret)),
                      std::string::npos)
                << label << "\n" << text;
        }
    }
    EXPECT_NE(text.find(" INFO send: preview requested, to " + payee.substr(0, 6) + "\u2026\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find(" ERROR confirm: refused, preview no longer valid\n"), std::string::npos) << text;

    for (const std::string& secret :
         {phrase, wif_typed, passphrase, wif.substr(0, 26), wif.substr(26), std::string("abandon abandon"),
          std::string("harbour lights")}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << secret << " is in the log:\n" << text;
    }

    using std::filesystem::perms;
    EXPECT_EQ(std::filesystem::status(m_log.parent_path()).permissions(), perms::owner_all);
    EXPECT_EQ(std::filesystem::status(m_log).permissions(), perms::owner_read | perms::owner_write);
}

}  // namespace
