/*
 * Builds the wallet's error values and puts them into words for the user. Each factory fixes the
 * kind and stores that kind's details in a few shared fields: a text, two numbers, a network and a
 * code. What a field means depends on the kind, and display reads back the ones that kind's
 * factory filled, so factory and message must agree. A new kind therefore needs its place in the
 * name table, a factory and a case in display.
 */
#include "wallet/src/error.hpp"

#include <array>

#include "platform/src/text.hpp"

namespace wallet {

namespace {

// Indexed by the numeric value of WalletErrorKind, so the order here must be the order of the
// enumeration. Too many names do not compile, but a missing one does: the names after the gap
// shift by one and the last entry is left empty.
constexpr std::array<std::string_view, WALLET_ERROR_VARIANT_COUNT> NAMES{
    "WrongPassphrase", "FileExists", "WalletInUse", "FileNotFound", "CorruptWalletFile",
    "UnsupportedWalletVersion", "InvalidSeedPhrase", "InvalidKey", "InvalidAddress",
    "ShieldedNotSupported", "WrongNetwork", "MainnetNotSupported", "InvalidAmount",
    "AmountBelowDust", "InsufficientFunds", "FeeCapExceeded", "TooManyInputs", "PreviewStale",
    "NodeUnreachable", "NodeBusy", "InvalidNodeUrl", "NoPublicNode", "NotSynced",
    "CookieUnreadable", "NodeNetworkMismatch", "NonLoopbackRpc", "Rpc", "ParamsDownload", "Io",
    "Internal",
};

// Makes a std::string of the name so that display can join it to its literals with +.
std::string net(chain::Network n)
{
    return std::string(chain::network_name(n));
}

}  // namespace

// The index is not checked, so kind must be one of the declared values. The view points at a
// string literal and stays valid for the whole run.
std::string_view wallet_error_name(WalletErrorKind kind) noexcept
{
    return NAMES[static_cast<std::size_t>(kind)];
}

// A path's native form is plain bytes that need not be UTF-8, while error texts are passed on as
// UTF-8; hence the conversion.
std::string path_display(const std::filesystem::path& path)
{
    return platform::utf8_lossy(path.native());
}

// Each use of these macros expands to a complete member definition, which is why the uses below
// carry no semicolon. The factory still has to be declared in the class with the same parameter
// types.
#define WITH_TEXT(fn, Kind)                          \
    WalletError WalletError::fn(std::string text)    \
    {                                                \
        WalletError e(WalletErrorKind::Kind);        \
        e.m_text = std::move(text);                  \
        return e;                                    \
    }
// The path is turned into text right here, so the error holds no path object and display treats it
// like any other text.
#define WITH_PATH(fn, Kind)                                        \
    WalletError WalletError::fn(const std::filesystem::path& path) \
    {                                                              \
        WalletError e(WalletErrorKind::Kind);                      \
        e.m_text = path_display(path);                             \
        return e;                                                  \
    }
// The order of the arguments matters and the compiler cannot catch a swap, since both have the
// same type. The message shows a first: amount_below_dust(500, 1000) reads "amount 500 zats is
// below the dust threshold of 1000 zats".
#define WITH_TWO(fn, Kind)                                         \
    WalletError WalletError::fn(std::uint64_t a, std::uint64_t b)  \
    {                                                              \
        WalletError e(WalletErrorKind::Kind);                      \
        e.m_first = a;                                             \
        e.m_second = b;                                            \
        return e;                                                  \
    }

// Carries no detail, because the message in display is fixed.
WalletError WalletError::wrong_passphrase() { return WalletError(WalletErrorKind::WrongPassphrase); }
WITH_PATH(file_exists, FileExists)
WITH_PATH(wallet_in_use, WalletInUse)
WITH_PATH(file_not_found, FileNotFound)
WITH_TEXT(corrupt_wallet_file, CorruptWalletFile)
WalletError WalletError::unsupported_wallet_version(std::uint32_t version)
{
    WalletError e(WalletErrorKind::UnsupportedWalletVersion);
    // The version shares the field that other kinds use for an amount; display prints it as a
    // plain number.
    e.m_first = version;
    return e;
}
WITH_TEXT(invalid_seed_phrase, InvalidSeedPhrase)
WITH_TEXT(invalid_key, InvalidKey)
WITH_TEXT(invalid_address, InvalidAddress)
WITH_TEXT(shielded_not_supported, ShieldedNotSupported)
WalletError WalletError::wrong_network(std::string address_network, chain::Network wallet_network)
{
    WalletError e(WalletErrorKind::WrongNetwork);
    // Two networks meet in this error: the address's own comes as text, the wallet's as a
    // chain::Network value that display turns into its name.
    e.m_text = std::move(address_network);
    e.m_network = wallet_network;
    return e;
}
WalletError WalletError::mainnet_not_supported() { return WalletError(WalletErrorKind::MainnetNotSupported); }
// The text is what the user typed, trimmed and made UTF-8 by wallet::parse_amount, not a reason
// for the refusal.
WITH_TEXT(invalid_amount, InvalidAmount)
WITH_TWO(amount_below_dust, AmountBelowDust)
WITH_TWO(insufficient_funds, InsufficientFunds)
WITH_TWO(fee_cap_exceeded, FeeCapExceeded)
WalletError WalletError::too_many_inputs(std::size_t max_inputs)
{
    WalletError e(WalletErrorKind::TooManyInputs);
    // Holds the limit, not the number of inputs that was asked for.
    e.m_first = max_inputs;
    return e;
}
WITH_TEXT(preview_stale, PreviewStale)
WITH_TEXT(node_unreachable, NodeUnreachable)
WITH_TEXT(node_busy, NodeBusy)
WITH_TEXT(invalid_node_url, InvalidNodeUrl)
WalletError WalletError::no_public_node(chain::Network network)
{
    WalletError e(WalletErrorKind::NoPublicNode);
    e.m_network = network;
    return e;
}
WITH_TEXT(not_synced, NotSynced)
WITH_TEXT(cookie_unreadable, CookieUnreadable)
WalletError WalletError::node_network_mismatch(std::string node_chain, chain::Network wallet_network)
{
    WalletError e(WalletErrorKind::NodeNetworkMismatch);
    // The chain is kept as the text passed in, so a name that matches no chain::Network value can
    // still be shown.
    e.m_text = std::move(node_chain);
    e.m_network = wallet_network;
    return e;
}
WITH_TEXT(non_loopback_rpc, NonLoopbackRpc)
WalletError WalletError::rpc(std::int64_t code, std::string message)
{
    WalletError e(WalletErrorKind::Rpc);
    // The node's code is kept apart from its message, so callers can compare the number without
    // reading the text: rpc(-32601, "Method not found") displays as "node RPC error -32601: Method
    // not found".
    e.m_code = code;
    e.m_text = std::move(message);
    return e;
}
WITH_TEXT(params_download, ParamsDownload)
WITH_TEXT(io, Io)
WITH_TEXT(internal, Internal)

#undef WITH_TEXT
#undef WITH_PATH
#undef WITH_TWO

std::string WalletError::display() const
{
    using K = WalletErrorKind;
    // Formatted before the switch for every kind, though only the kinds with numbers use them.
    const auto n1 = std::to_string(m_first);
    const auto n2 = std::to_string(m_second);
    // There is no default case, so compilers that warn about unhandled enumeration values can
    // point out a kind without a message.
    switch (m_kind) {
    case K::WrongPassphrase: return "wrong passphrase (or the wallet file was modified)";
    case K::FileExists: return "wallet file already exists: " + m_text;
    case K::WalletInUse: return "wallet is open in another program (GUI or CLI): " + m_text;
    case K::FileNotFound: return "wallet file not found: " + m_text;
    case K::CorruptWalletFile: return "wallet file is corrupt: " + m_text;
    case K::UnsupportedWalletVersion: return "unsupported wallet file version " + n1;
    case K::InvalidSeedPhrase: return "invalid seed phrase: " + m_text;
    case K::InvalidKey: return "invalid key: " + m_text;
    case K::InvalidAddress: return "invalid address: " + m_text;
    case K::ShieldedNotSupported:
        return "shielded addresses are not supported by this transparent-only wallet: " + m_text;
    case K::WrongNetwork: return "address is for " + m_text + ", but this wallet is on " + net(m_network);
    case K::MainnetNotSupported: return "Mainnet is not supported yet: its SLIP-44 coin type is not decided";
    case K::InvalidAmount: return "invalid amount: " + m_text;
    case K::AmountBelowDust: return "amount " + n1 + " zats is below the dust threshold of " + n2 + " zats";
    // First the amount needed, then what can be spent, in the order insufficient_funds takes them.
    case K::InsufficientFunds: return "insufficient funds: need " + n1 + " zats, spendable " + n2 + " zats";
    case K::FeeCapExceeded: return "fee " + n1 + " zats exceeds the safety cap of " + n2 + " zats";
    case K::TooManyInputs: return "too many inputs; at most " + n1 + " per transaction (sweep again for the rest)";
    // The text stands in the middle of the sentence here, so it should not end with punctuation of
    // its own.
    case K::PreviewStale: return "preview is stale: " + m_text + "; preview again";
    case K::NodeUnreachable: return "node unreachable: " + m_text;
    case K::NodeBusy: return "node busy: " + m_text;
    case K::InvalidNodeUrl: return "node URL must use https (http only on 127.0.0.1/localhost/[::1]): " + m_text;
    case K::NoPublicNode: return "there is no public node for " + net(m_network) + " yet; use your own node";
    case K::NotSynced: return "not ready to send: " + m_text;
    case K::CookieUnreadable: return "cannot read RPC cookie: " + m_text;
    case K::NodeNetworkMismatch: return "node is on chain '" + m_text + "', wallet is " + net(m_network);
    case K::NonLoopbackRpc: return "RPC URL must be a loopback address (127.0.0.1/localhost/[::1]): " + m_text;
    case K::Rpc: return "node RPC error " + std::to_string(m_code) + ": " + m_text;
    case K::ParamsDownload: return "could not get the Sapling parameters: " + m_text;
    case K::Io: return "I/O error: " + m_text;
    case K::Internal: return "internal error: " + m_text;
    }
    // Reached only when m_kind holds a value that none of the cases names; it also gives the
    // function a return on every path.
    return "internal error: unknown error";
}

}  // namespace wallet
