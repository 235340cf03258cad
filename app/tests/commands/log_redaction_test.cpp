// Redaction of long identifiers in the command log lines, and the lines.

#include "app/src/commands/log_redaction.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/src/commands/command_log.hpp"
#include "app/src/state/user_message.hpp"
#include "app/tests/support/app_fixture.hpp"
#include "app/tests/support/captured_log.hpp"
#include "chain_protocol/src/value/network.hpp"
#include "protocol/src/encoding/bech32.hpp"
#include "wallet/src/keys/transparent.hpp"

namespace {

// The text given to redact_for_log and the exact result expected.
struct Case {
    std::string text;
    std::string redacted;
};

TEST(RedactForLog, Pieces)
{
    // Need not be a valid address, because redact_for_log goes by the length and the characters of
    // a piece.
    const std::string addr35 = "tmA1b2C3d4E5f6G7h8J9k1L2m3N4p5Q6r7S";
    const std::string hex64(64, 'a');
    const std::string letters30(30, 'x');
    // The text is split at spaces, and punctuation at the ends of a piece is set aside and kept.
    // What remains is cut to its first six characters and an ellipsis if it has at least 25
    // characters, all of them ASCII letters or digits: 24 letters stay whole, 25 become six. A
    // hyphen, an equals sign, a tab or an accented letter inside the piece leaves it unchanged,
    // however long it is.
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

// A regtest key in WIF form with one hyphen typed into it, the test phrase
// and a passphrase: texts a user may paste into the wrong field.
const std::string WIF = "cMahea7zqjxrtgAbB7LSGbcQUr1uX1ojuat9jZodMN87JcbXMTcA";
// The hyphen sits inside the piece, so redact_for_log alone would leave the key whole, as it does
// the hyphenated case above. That is why typed text is checked against its field first.
const std::string WIF_WITH_HYPHEN = WIF.substr(0, 26) + "-" + WIF.substr(26);
// The words are short and separated by spaces, so shortening long pieces would not hide the phrase
// either.
const std::string PHRASE = std::string(testsupport_app::TEST_PHRASE);
const std::string PASSPHRASE = "my long passphrase, 2026!";

// The text that stands in for a hidden one. It counts bytes, not characters, and gives 25 for
// PASSPHRASE.
std::string hidden(const std::string& text) { return "(text hidden, " + std::to_string(text.size()) + " bytes)"; }

// A fixed hash gives the same address on each call, so the tests can work out the shortened form
// they expect.
std::string regtest_address() { return wallet::encode_t_address(chain::Network::Regtest, wallet::PubkeyHash{0x42}); }

// A well-formed Sapling address of the regression-test network.
std::string regtest_sapling_address()
{
    // A raw Sapling address has 43 bytes: an 11-byte diversifier and a 32-byte key.
    const std::vector<std::uint8_t> bytes(43, 0);
    return protocol::encoding::bech32_encode_bytes(chain::network_params(chain::Network::Regtest).sapling_hrp, bytes,
                                                   protocol::encoding::Bech32Variant::Bech32);
}

TEST(TypedText, ReadsAsItsField)
{
    using app::TypedField;
    struct Case {
        TypedField field;
        std::string text;
        bool reads;
    };
    // Testnet and Regtest addresses both read as addresses, so the check does not depend on one
    // network. The plain WIF key does not, although it too is one long run of letters and digits.
    // Empty text reads as neither an address nor an amount.
    const std::vector<Case> cases = {
        {TypedField::Address, regtest_address(), true},
        {TypedField::Address, wallet::encode_t_address(chain::Network::Testnet, wallet::PubkeyHash{1}), true},
        {TypedField::Address, regtest_sapling_address(), true},
        {TypedField::Address, PHRASE, false},
        {TypedField::Address, WIF, false},
        {TypedField::Address, WIF_WITH_HYPHEN, false},
        {TypedField::Address, PASSPHRASE, false},
        {TypedField::Address, "", false},
        {TypedField::Amount, "1.5", true},
        {TypedField::Amount, PASSPHRASE, false},
        {TypedField::Amount, "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(app::reads_as_expected({c.field, c.text}), c.reads) << c.text;
        // Text that fits its field still goes through redact_for_log, which shortens an address
        // and leaves 1.5 as it is. Other text is replaced whole, so an empty one becomes a note of
        // 0 bytes.
        EXPECT_EQ(app::typed_text_for_log({c.field, c.text}),
                  c.reads ? app::redact_for_log(c.text) : "(text hidden, " + std::to_string(c.text.size()) + " bytes)")
            << c.text;
    }
}

TEST(TypedText, HiddenWhereASentenceRepeatsIt)
{
    using app::TypedField;
    // What the user typed with the field for each text, the sentence that may repeat it, and the
    // sentence the log should show.
    struct Case {
        std::vector<app::TypedText> typed;
        std::string sentence;
        std::string shown;
    };
    const std::string address = regtest_address();
    // A typed text is matched as a whole, spaces included, so the phrase becomes one note and not
    // a row of words. The tab and the double space around the passphrase survive. With "a" typed,
    // the letter inside "Invalid" and "amount" stays and just the one standing alone is replaced.
    // An empty typed text must match nowhere, or notes would turn up in a sentence that repeats
    // nothing.
    const std::vector<Case> cases = {
        {{{TypedField::Address, PHRASE}}, "Invalid address: " + PHRASE, "Invalid address: " + hidden(PHRASE)},
        {{{TypedField::Address, WIF_WITH_HYPHEN}},
         "Invalid address: " + WIF_WITH_HYPHEN + " is not a Vorlane Regtest transparent address",
         "Invalid address: (text hidden, 53 bytes) is not a Vorlane Regtest transparent address"},
        {{{TypedField::Address, PASSPHRASE}}, "Invalid address: 	" + PASSPHRASE + "  is not an address of this wallet",
         "Invalid address: 	(text hidden, 25 bytes)  is not an address of this wallet"},
        {{{TypedField::Address, address}, {TypedField::Amount, PASSPHRASE}}, "Invalid amount: " + PASSPHRASE,
         "Invalid amount: (text hidden, 25 bytes)"},
        // An address or an amount is shown, the address shortened.
        {{{TypedField::Address, address}, {TypedField::Amount, "1.5"}},
         "Invalid address: " + address + " is not an address of this wallet",
         "Invalid address: " + address.substr(0, 6) + "… is not an address of this wallet"},
        // A short text is hidden where it stands alone, not inside a word.
        {{{TypedField::Amount, "a"}}, "Invalid amount: a", "Invalid amount: (text hidden, 1 bytes)"},
        {{{TypedField::Address, ""}}, "Invalid address: ", "Invalid address: "},
    };
    for (const auto& c : cases) EXPECT_EQ(app::sentence_for_log(c.sentence, c.typed), c.shown) << c.sentence;
}

TEST(CommandLogLines, TypedTextsThatAreNotAddressesAreHidden)
{
    // Captures from here on, and the comparison at the end takes the full list, so an extra line
    // or a changed order fails as well.
    testsupport_app::CapturedLog log;
    app::log_preview_requested("send", PHRASE);
    app::log_preview_requested("sweep", WIF_WITH_HYPHEN);
    // A Sapling address reads as an address, so it is shortened to its first six characters and
    // not hidden.
    app::log_preview_requested("send (shielded)", regtest_sapling_address());
    // The label carries the typed texts along with the command's name, which lets log_failed find
    // and hide them in the error's sentence.
    const app::LogLabel label("send", {{app::TypedField::Address, PASSPHRASE}});
    app::log_failed(label, wallet::WalletError::invalid_address(PASSPHRASE));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "INFO send: preview requested, to " + hidden(PHRASE),
                               "INFO sweep: preview requested, to (text hidden, 53 bytes)",
                               "INFO send (shielded): preview requested, to vregte…",
                               "ERROR send: failed, InvalidAddress: Invalid address: (text hidden, 25 bytes)",
                           }));
}

TEST(CommandLogLines, Texts)
{
    testsupport_app::CapturedLog log;
    const std::string addr35 = "tmA1b2C3d4E5f6G7h8J9k1L2m3N4p5Q6r7S";
    app::log_preview_requested("send", regtest_address());
    // A refusal is logged with its sentence alone; log_failed puts the name of the error's kind in
    // front of the sentence.
    app::log_refused("send", app::BUSY_SENTENCE);
    app::log_refused("shield", "wallet locked");
    // A bare name as the label declares no typed text, yet the long address in the sentence is
    // still shortened.
    app::log_failed("sweep", wallet::WalletError::invalid_address(addr35));
    // The detail is logged inside the full sentence made for the user, not on its own.
    app::log_failed("confirm transparent", wallet::WalletError::not_synced("the node is at block 5"));
    wallet::Preview preview;
    preview.kind = "transparent";
    // Amounts are whole numbers of the smallest unit and are logged with eight decimals: 150000000
    // becomes 1.50000000 and the fee of 10000 becomes 0.00010000. The notes are not set here, and
    // the line shows 0 of them.
    preview.amount = 150000000;
    preview.fee = 10000;
    preview.inputs = 1;
    app::log_preview_ok("send", preview);
    app::log_signing("confirm transparent", 150000000, 10000);
    // The transaction id is logged in full, although redact_for_log would shorten a piece of 64
    // letters, so this line must not be passed through it.
    app::log_broadcast_ok("confirm transparent", std::string(64, 'f'));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "INFO send: preview requested, to " + regtest_address().substr(0, 6) + "\u2026",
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
