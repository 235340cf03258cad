// The sentence of every wallet error, by variant.

#include "app/src/state/user_message.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using wallet::WalletError;

namespace {

// One row of the table: an error built by its factory, and the exact sentence the user is to read
// for it.
struct Case {
    WalletError error;
    std::string sentence;
};

// Compares whole sentences, so a change of wording, punctuation or number format in user_message
// has to be made here as well.
TEST(UserMessage, EveryVariant)
{
    // The rows stand in the order of the error's variant index, which the loop below checks, so a
    // new variant needs its row at that same position and not simply at the end. Amounts are given
    // in the smallest unit, 100000000 of them to 1 VLN, and are printed with all eight decimals:
    // 54 reads 0.00000054 and 150010000 reads 1.50010000. Some sentences leave out the detail the
    // error carries, such as the word count of a bad phrase, the HTTP status of a busy node or the
    // amount 10 that was below the minimum.
    const std::vector<Case> cases = {
        {WalletError::wrong_passphrase(), "Wrong passphrase (or the wallet file was modified)"},
        {WalletError::file_exists("/w/x.wallet"), "Wallet file already exists: /w/x.wallet"},
        {WalletError::wallet_in_use("/w/x.wallet"),
         "This wallet is open in another program (another Vorlane Wallet window or the vorlane-wallet command "
         "line). Close it there, then try again."},
        {WalletError::file_not_found("/w/x.wallet"), "Wallet file not found: /w/x.wallet"},
        {WalletError::corrupt_wallet_file("bad header"), "Wallet file is corrupt: bad header"},
        {WalletError::unsupported_wallet_version(7), "Unsupported wallet file version 7"},
        {WalletError::invalid_seed_phrase("expected 24 words (or 12/15/18/21), got 3"),
         "That is not a valid recovery phrase. Check the words and their order."},
        {WalletError::invalid_key("bad checksum"), "Invalid key: bad checksum"},
        {WalletError::invalid_address("tmXYZ"), "Invalid address: tmXYZ"},
        {WalletError::shielded_not_supported("zs1abc"),
         "Shielded addresses are not supported by this transparent-only wallet: zs1abc"},
        {WalletError::wrong_network("Mainnet", chain::Network::Testnet),
         "Address is for Mainnet, but this wallet is on Testnet"},
        {WalletError::mainnet_not_supported(), "Mainnet is not supported yet: its SLIP-44 coin type is not decided"},
        {WalletError::invalid_amount("1.2.3"), "Invalid amount: 1.2.3"},
        {WalletError::amount_below_dust(10, 54), "Amount is too small to send; the minimum is 0.00000054 VLN."},
        {WalletError::insufficient_funds(150010000, 100000000),
         "Not enough spendable funds: this needs 1.50010000 VLN including the fee, 1.00000000 VLN is spendable."},
        {WalletError::fee_cap_exceeded(2000000, 1000000),
         "The fee would be 0.02000000 VLN, above the 0.01000000 VLN safety cap. Nothing was sent."},
        {WalletError::too_many_inputs(150), "Too many inputs; at most 150 per transaction (sweep again for the rest)"},
        {WalletError::preview_stale("preview older than 10 minutes"),
         "Preview is stale: preview older than 10 minutes; preview again"},
        {WalletError::node_unreachable("connection refused"),
         "Could not reach the node. node unreachable: connection refused"},
        {WalletError::node_busy("HTTP 429"),
         "The public node is busy right now (it limits how often one computer may ask). The wallet retries by "
         "itself; try again in a minute."},
        {WalletError::invalid_node_url("http://example.com"),
         "Node URL must use https (http only on 127.0.0.1/localhost/[::1]): http://example.com"},
        {WalletError::no_public_node(chain::Network::Regtest),
         "There is no public node for Regtest yet; use your own node"},
        {WalletError::not_synced("the wallet is scanning block 10 of 20"),
         "Not ready to send yet: the wallet is scanning block 10 of 20. Sending opens once the wallet has caught "
         "up with the node; the status at the bottom left shows how far it is."},
        {WalletError::cookie_unreadable("no such file"), "Cannot read RPC cookie: no such file"},
        {WalletError::node_network_mismatch("main", chain::Network::Testnet),
         "Node is on chain 'main', wallet is Testnet"},
        {WalletError::non_loopback_rpc("http://10.0.0.1:1"),
         "RPC URL must be a loopback address (127.0.0.1/localhost/[::1]): http://10.0.0.1:1"},
        {WalletError::rpc(-26, "bad-txns"), "Node RPC error -26: bad-txns"},
        {WalletError::params_download("HTTP 404"),
         "Could not download the Sapling parameters (about 50 MB, needed once to sign shielded transactions). "
         "Check the internet connection and try again. Nothing was sent."},
        {WalletError::io("disk full"), "I/O error: disk full"},
        {WalletError::internal("no sapling state"), "Internal error: no sapling state"},
    };
    // Fatal, so the loop does not run on a table of the wrong length. Together with the index
    // check it proves that each variant has exactly one row: with as many rows as variants and row
    // i holding index i, none can be missing or doubled.
    ASSERT_EQ(cases.size(), wallet::WALLET_ERROR_VARIANT_COUNT);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Not fatal: a single misplaced row is reported while the remaining sentences are still
        // compared.
        EXPECT_EQ(cases[i].error.index(), i);
        EXPECT_EQ(app::user_message(cases[i].error), cases[i].sentence) << cases[i].error.name();
    }
}

// A refusal that has no variant of its own: it travels as an internal error, whose text reaches
// the user unshortened.
TEST(UserMessage, MainnetCoinbaseRefusal)
{
    // Only the prefix "Internal error: " is added; the semicolon and the slash inside the long
    // text have to come through unchanged.
    EXPECT_EQ(app::user_message(WalletError::internal(
                  "Mainnet consensus requires mined coins to be shielded first; the unshielded-coinbase exception is "
                  "Testnet/Regtest only")),
              "Internal error: Mainnet consensus requires mined coins to be shielded first; the unshielded-coinbase "
              "exception is Testnet/Regtest only");
}

}  // namespace
