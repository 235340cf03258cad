/*
 * Turns a wallet error into the sentence a page shows. A switch on the error's kind picks a fixed
 * text or builds one from the error's two numbers or its own text. Amounts go through one
 * formatter, so they all carry the same unit, and a kind without its own case gets the library's
 * display text.
 */
#include "app/src/state/user_message.hpp"

#include "chain_protocol/src/value/amount.hpp"

namespace app {

namespace {

using wallet::WalletErrorKind;

std::string vln(std::uint64_t zats)
{
    return chain::format_amount(zats) + " VLN";
}

// Every display text of the library begins with an ASCII letter, so the
// upper case of its first character is a single ASCII letter.
std::string capitalised(std::string text)
{
    // Only a to z is changed, by plain arithmetic that no locale affects: 'n' becomes 'N', while
    // empty text, a digit or a capital stays as it is.
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

}  // namespace

std::string user_message(const wallet::WalletError& e)
{
    switch (e.kind()) {
    case WalletErrorKind::WalletInUse:
        return "This wallet is open in another program (another Vorlane Wallet window or the vorlane-wallet "
               "command line). Close it there, then try again.";
    case WalletErrorKind::InvalidSeedPhrase:
        return "That is not a valid recovery phrase. Check the words and their order.";
    case WalletErrorKind::AmountBelowDust:
        // The minimum is the error's second number.
        return "Amount is too small to send; the minimum is " + vln(e.second()) + ".";
    case WalletErrorKind::InsufficientFunds:
        // The first number is the total needed with the fee, the second what can be spent;
        // swapped, the sentence would still read well but mislead.
        return "Not enough spendable funds: this needs " + vln(e.first()) + " including the fee, " +
               vln(e.second()) + " is spendable.";
    case WalletErrorKind::FeeCapExceeded:
        return "The fee would be " + vln(e.first()) + ", above the " + vln(e.second()) +
               " safety cap. Nothing was sent.";
    case WalletErrorKind::NodeUnreachable:
        return "Could not reach the node. " + e.display();
    case WalletErrorKind::NodeBusy:
        return "The public node is busy right now (it limits how often one computer may ask). The wallet "
               "retries by itself; try again in a minute.";
    case WalletErrorKind::NotSynced:
        return "Not ready to send yet: " + e.text() +
               ". Sending opens once the wallet has caught up with the node; the status at the bottom left "
               "shows how far it is.";
    case WalletErrorKind::ParamsDownload:
        return "Could not download the Sapling parameters (about 50 MB, needed once to sign shielded "
               "transactions). Check the internet connection and try again. Nothing was sent.";
    default:
        return capitalised(e.display());
    }
}

}  // namespace app
