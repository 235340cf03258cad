/*
 * Pins the public face of every WalletError variant: its index, name and exact display text. The
 * cases() table holds one row per variant, in index order, and the first test walks it, checking
 * each row against both its own fields and its position. A second test covers file paths whose
 * bytes are not valid UTF-8. A change to a message, or to the order of the variants, has to be
 * made in the table too.
 */
#include <gtest/gtest.h>

#include "wallet/src/error.hpp"

using wallet::WalletError;
using wallet::WalletErrorKind;
using chain::Network;

namespace {

// One variant built with sample arguments, and what it must report. The texts include those
// arguments, so they check the formatting as well as the fixed wording.
struct Case {
    WalletError error;
    std::size_t index;
    const char* name;
    const char* text;
};

// Rows must stand in index order without gaps, from 0 for WrongPassphrase to 29 for Internal. Some
// arguments are chosen for their edges: 18446744073709551615 is the largest 64-bit unsigned amount
// and must print in full, and the RPC code -5 must keep its sign.
std::vector<Case> cases()
{
    return {
        {WalletError::wrong_passphrase(), 0, "WrongPassphrase", "wrong passphrase (or the wallet file was modified)"},
        {WalletError::file_exists("/w/testnet.wallet"), 1, "FileExists", "wallet file already exists: /w/testnet.wallet"},
        {WalletError::wallet_in_use("/w/a"), 2, "WalletInUse", "wallet is open in another program (GUI or CLI): /w/a"},
        {WalletError::file_not_found("x"), 3, "FileNotFound", "wallet file not found: x"},
        {WalletError::corrupt_wallet_file("bad"), 4, "CorruptWalletFile", "wallet file is corrupt: bad"},
        {WalletError::unsupported_wallet_version(2), 5, "UnsupportedWalletVersion", "unsupported wallet file version 2"},
        {WalletError::invalid_seed_phrase("t"), 6, "InvalidSeedPhrase", "invalid seed phrase: t"},
        {WalletError::invalid_key("t"), 7, "InvalidKey", "invalid key: t"},
        {WalletError::invalid_address("t"), 8, "InvalidAddress", "invalid address: t"},
        {WalletError::shielded_not_supported("zs1"), 9, "ShieldedNotSupported",
         "shielded addresses are not supported by this transparent-only wallet: zs1"},
        {WalletError::wrong_network("an unknown network", Network::Regtest), 10, "WrongNetwork",
         "address is for an unknown network, but this wallet is on Regtest"},
        {WalletError::mainnet_not_supported(), 11, "MainnetNotSupported",
         "Mainnet is not supported yet: its SLIP-44 coin type is not decided"},
        {WalletError::invalid_amount("abc"), 12, "InvalidAmount", "invalid amount: abc"},
        {WalletError::amount_below_dust(40, 54), 13, "AmountBelowDust", "amount 40 zats is below the dust threshold of 54 zats"},
        {WalletError::insufficient_funds(18446744073709551615ull, 1), 14, "InsufficientFunds",
         "insufficient funds: need 18446744073709551615 zats, spendable 1 zats"},
        {WalletError::fee_cap_exceeded(2000000, 1000000), 15, "FeeCapExceeded",
         "fee 2000000 zats exceeds the safety cap of 1000000 zats"},
        {WalletError::too_many_inputs(150), 16, "TooManyInputs",
         "too many inputs; at most 150 per transaction (sweep again for the rest)"},
        {WalletError::preview_stale("expired"), 17, "PreviewStale", "preview is stale: expired; preview again"},
        {WalletError::node_unreachable("t"), 18, "NodeUnreachable", "node unreachable: t"},
        {WalletError::node_busy("t"), 19, "NodeBusy", "node busy: t"},
        {WalletError::invalid_node_url("u"), 20, "InvalidNodeUrl",
         "node URL must use https (http only on 127.0.0.1/localhost/[::1]): u"},
        {WalletError::no_public_node(Network::Mainnet), 21, "NoPublicNode",
         "there is no public node for Mainnet yet; use your own node"},
        {WalletError::not_synced("t"), 22, "NotSynced", "not ready to send: t"},
        {WalletError::cookie_unreadable("t"), 23, "CookieUnreadable", "cannot read RPC cookie: t"},
        {WalletError::node_network_mismatch("main", Network::Testnet), 24, "NodeNetworkMismatch",
         "node is on chain 'main', wallet is Testnet"},
        {WalletError::non_loopback_rpc("u"), 25, "NonLoopbackRpc",
         "RPC URL must be a loopback address (127.0.0.1/localhost/[::1]): u"},
        {WalletError::rpc(-5, "No such tx"), 26, "Rpc", "node RPC error -5: No such tx"},
        {WalletError::params_download("t"), 27, "ParamsDownload", "could not get the Sapling parameters: t"},
        {WalletError::io("t"), 28, "Io", "I/O error: t"},
        {WalletError::internal("t"), 29, "Internal", "internal error: t"},
    };
}

}  // namespace

TEST(WalletError, EveryVariantHasItsIndexNameAndText)
{
    auto all = cases();
    // A variant added without a row here fails at this count. ASSERT stops the test, since with a
    // row too few or too many the checks below would say little.
    ASSERT_EQ(all.size(), wallet::WALLET_ERROR_VARIANT_COUNT);
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto& c = all[i];
        EXPECT_EQ(c.error.index(), c.index);
        // Ties the row's written index to its place, so swapped, repeated or skipped rows fail
        // even when each error agrees with its own row.
        EXPECT_EQ(c.index, i);
        EXPECT_EQ(c.error.name(), c.name);
        EXPECT_EQ(c.error.display(), c.text);
    }
}

TEST(WalletError, PathWithoutTextFormShowsReplacementCharacter)
{
    // 0xFF can never occur in valid UTF-8. The literal is split after \xFF because b is a hex
    // digit and would otherwise be read as part of the escape.
    std::filesystem::path p(std::string("/tmp/a\xFF" "b.wallet"));
    // EF BF BD is U+FFFD in UTF-8. Only the bad byte is replaced; the text on both sides of it
    // stays.
    EXPECT_EQ(WalletError::file_not_found(p).display(), "wallet file not found: /tmp/a\xEF\xBF\xBD" "b.wallet");
}
