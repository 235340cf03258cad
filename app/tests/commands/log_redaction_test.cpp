// Redaction of long identifiers in the command log lines, and the lines.

#include "app/src/commands/log_redaction.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/src/commands/command_log.hpp"
#include "app/src/commands/user_message.hpp"
#include "app/tests/support/captured_log.hpp"

namespace {

struct Case {
    std::string text;
    std::string redacted;
};

TEST(RedactForLog, Pieces)
{
    const std::string addr35 = "tmA1b2C3d4E5f6G7h8J9k1L2m3N4p5Q6r7S";
    const std::string hex64(64, 'a');
    const std::string letters30(30, 'x');
    const std::vector<Case> cases = {
        {addr35, "tmA1b2\u2026"},
        {"tmA1b2C3d4E5 f6G7h8J9k1L2m3N4", "tmA1b2C3d4E5 f6G7h8J9k1L2m3N4"},  // typed with an inner space
        {"(" + letters30 + ").", "(xxxxxx\u2026)."},
        {"abcdefghijklmn-pqrstuvwxyz0123", "abcdefghijklmn-pqrstuvwxyz0123"},  // hyphen inside
        {"txid=" + hex64, "txid=" + hex64},                                   // equals sign inside
        {"\u2026 -- ...", "\u2026 -- ..."},
        {"two  spaces", "two  spaces"},
        {" lead and trail ", " lead and trail "},
        {std::string(24, 'b'), std::string(24, 'b')},
        {std::string(25, 'b'), "bbbbbb\u2026"},
        {"Invalid address: " + hex64 + ".", "Invalid address: aaaaaa\u2026."},
        {"tab\t" + letters30, "tab\t" + letters30},  // a tab is an ordinary character
        {"", ""},
        {"caf\u00e9" + letters30, "caf\u00e9" + letters30},  // non-ASCII letter in the core
    };
    for (const auto& c : cases) EXPECT_EQ(app::redact_for_log(c.text), c.redacted) << c.text;
}

TEST(CommandLogLines, Texts)
{
    testsupport_app::CapturedLog log;
    const std::string addr35 = "tmA1b2C3d4E5f6G7h8J9k1L2m3N4p5Q6r7S";
    app::log_preview_requested("send", addr35);
    app::log_refused("send", app::BUSY_SENTENCE);
    app::log_refused("shield", "wallet locked");
    app::log_failed("sweep", wallet::WalletError::invalid_address(addr35));
    app::log_failed("confirm transparent", wallet::WalletError::not_synced("the node is at block 5"));
    wallet::Preview preview;
    preview.kind = "transparent";
    preview.amount = 150000000;
    preview.fee = 10000;
    preview.inputs = 1;
    app::log_preview_ok("send", preview);
    app::log_signing("confirm transparent", 150000000, 10000);
    app::log_broadcast_ok("confirm transparent", std::string(64, 'f'));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "INFO send: preview requested, to tmA1b2\u2026",
                               "ERROR send: refused, The wallet is busy signing or saving. Try again in a moment.",
                               "ERROR shield: refused, wallet locked",
                               "ERROR sweep: failed, InvalidAddress: Invalid address: tmA1b2\u2026",
                               "ERROR confirm transparent: failed, NotSynced: Not ready to send yet: the node is at "
                               "block 5. Sending opens once the wallet has caught up with the node; the status at "
                               "the bottom left shows how far it is.",
                               "INFO send: preview ok, kind transparent, amount 1.50000000, fee 0.00010000, 1 inputs, "
                               "0 notes",
                               "INFO confirm transparent: signing and broadcasting, amount 1.50000000, fee 0.00010000",
                               "INFO confirm transparent: broadcast ok, txid " + std::string(64, 'f'),
                           }));
}

}  // namespace
