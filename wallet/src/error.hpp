#pragma once
// WalletError: the single error type of the wallet library.
//
// Thirty variants in a fixed order. The order, the names and the display
// texts are part of the interface: the application logs the variant name,
// shows the display text and sorts the sync worker's errors by index.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "chain_protocol/src/value/network.hpp"

namespace wallet {

enum class WalletErrorKind : std::uint8_t {
    WrongPassphrase = 0,
    FileExists = 1,
    WalletInUse = 2,
    FileNotFound = 3,
    CorruptWalletFile = 4,
    UnsupportedWalletVersion = 5,
    InvalidSeedPhrase = 6,
    InvalidKey = 7,
    InvalidAddress = 8,
    ShieldedNotSupported = 9,
    WrongNetwork = 10,
    MainnetNotSupported = 11,
    InvalidAmount = 12,
    AmountBelowDust = 13,
    InsufficientFunds = 14,
    FeeCapExceeded = 15,
    TooManyInputs = 16,
    PreviewStale = 17,
    NodeUnreachable = 18,
    NodeBusy = 19,
    InvalidNodeUrl = 20,
    NoPublicNode = 21,
    NotSynced = 22,
    CookieUnreadable = 23,
    NodeNetworkMismatch = 24,
    NonLoopbackRpc = 25,
    Rpc = 26,
    ParamsDownload = 27,
    Io = 28,
    Internal = 29,
};

inline constexpr std::size_t WALLET_ERROR_VARIANT_COUNT = 30;

// The variant's name exactly as written in the error table ("NotSynced").
std::string_view wallet_error_name(WalletErrorKind kind) noexcept;

class WalletError {
public:
    // One named constructor per variant, taking exactly that variant's payload.
    static WalletError wrong_passphrase();
    static WalletError file_exists(const std::filesystem::path& wallet_path);
    static WalletError wallet_in_use(const std::filesystem::path& wallet_path);
    static WalletError file_not_found(const std::filesystem::path& wallet_path);
    static WalletError corrupt_wallet_file(std::string text);
    static WalletError unsupported_wallet_version(std::uint32_t version);
    static WalletError invalid_seed_phrase(std::string text);
    static WalletError invalid_key(std::string text);
    static WalletError invalid_address(std::string text);
    static WalletError shielded_not_supported(std::string address);
    static WalletError wrong_network(std::string address_network, chain::Network wallet_network);
    static WalletError mainnet_not_supported();
    static WalletError invalid_amount(std::string text);
    static WalletError amount_below_dust(std::uint64_t amount, std::uint64_t threshold);
    static WalletError insufficient_funds(std::uint64_t needed, std::uint64_t spendable);
    static WalletError fee_cap_exceeded(std::uint64_t fee, std::uint64_t cap);
    static WalletError too_many_inputs(std::size_t max_inputs);
    static WalletError preview_stale(std::string why);
    static WalletError node_unreachable(std::string text);
    static WalletError node_busy(std::string text);
    static WalletError invalid_node_url(std::string text);
    static WalletError no_public_node(chain::Network network);
    static WalletError not_synced(std::string what_is_missing);
    static WalletError cookie_unreadable(std::string text);
    static WalletError node_network_mismatch(std::string node_chain, chain::Network wallet_network);
    static WalletError non_loopback_rpc(std::string url);
    static WalletError rpc(std::int64_t code, std::string message);
    static WalletError params_download(std::string text);
    static WalletError io(std::string text);
    static WalletError internal(std::string text);

    WalletErrorKind kind() const noexcept { return m_kind; }
    std::size_t index() const noexcept { return static_cast<std::size_t>(m_kind); }
    std::string_view name() const noexcept { return wallet_error_name(m_kind); }

    // The one text form of an error: the display text of its variant.
    std::string display() const;

    // Payload access. text() is the text or path payload ("" when the
    // variant has none); the numbers are the variant's integers in the
    // order of the table (first(), second()); network() for the variants
    // that carry one.
    const std::string& text() const noexcept { return m_text; }
    std::uint64_t first() const noexcept { return m_first; }
    std::uint64_t second() const noexcept { return m_second; }
    std::int64_t rpc_code() const noexcept { return m_code; }
    chain::Network network() const noexcept { return m_network; }

    bool operator==(const WalletError&) const = default;

private:
    explicit WalletError(WalletErrorKind kind) : m_kind(kind) {}
    WalletErrorKind m_kind;
    std::string m_text;
    std::uint64_t m_first = 0;
    std::uint64_t m_second = 0;
    std::int64_t m_code = 0;
    chain::Network m_network = chain::Network::Testnet;
};

// A path's text with any bytes that have no text form shown as U+FFFD.
std::string path_display(const std::filesystem::path& path);

}  // namespace wallet
