#pragma once
// The application's settings file "gui-settings.json": the network, how to
// reach a node, the unshielded-coinbase option and the wallet files whose
// backup check passed.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chain_protocol/src/value/network.hpp"
#include "wallet/src/records/rpc_config.hpp"

namespace app {

inline constexpr std::string_view SETTINGS_FILE_NAME = "gui-settings.json";
// A longer settings file is not read: it cannot be one this program wrote.
inline constexpr std::size_t SETTINGS_FILE_LIMIT = 1024 * 1024;
// The name a save keeps an unreadable settings file under (then "-2", "-3"…).
inline constexpr std::string_view UNREADABLE_SETTINGS_NAME = "gui-settings.json.unreadable";

struct Settings {
    chain::Network network = chain::Network::Testnet;
    wallet::RpcMode node_mode = wallet::RpcMode::Public;
    std::optional<std::uint16_t> rpc_port;
    std::optional<std::string> cookie_path;
    std::optional<std::string> custom_url;
    bool allow_unshielded_coinbase = false;
    std::vector<std::filesystem::path> verified;  // in the order they were added

    bool operator==(const Settings&) const = default;
};

// The settings a failed load gives (Testnet, the public node, nothing else).
Settings default_settings();

// The file's text parsed; a text message for anything it refuses (a text
// longer than SETTINGS_FILE_LIMIT included).
std::expected<Settings, std::string> parse_settings(std::string_view text);

// The file's text: pretty JSON with two-space indentation, no final line feed.
// Fails with "path contains invalid UTF-8 characters".
std::expected<std::string, std::string> settings_text(const Settings& settings);

// The settings from <folder>/gui-settings.json; the defaults when the file
// is missing, longer than SETTINGS_FILE_LIMIT or does not parse. Never
// fails, writes nothing.
Settings load_settings(const std::filesystem::path& settings_dir);

// Writes the settings through a temporary file that is flushed and then
// renamed over the file. A settings file there that cannot be loaded is
// first kept beside it (UNREADABLE_SETTINGS_NAME), with one log line that
// names it, so that a save never destroys what could not be read. One
// sentence for display on failure. The caller holds the settings lock.
std::expected<void, std::string> save_settings(const Settings& settings, const std::filesystem::path& settings_dir);

// Two wallet paths are the same when their components are equal.
bool same_wallet_path(const std::filesystem::path& a, const std::filesystem::path& b);

// Removes every entry equal to the path, then appends it when `verified`.
void set_verified(std::vector<std::filesystem::path>& list, const std::filesystem::path& wallet_path, bool verified);
bool is_verified(const std::vector<std::filesystem::path>& list, const std::filesystem::path& wallet_path);

// The default wallet file of the network, in VORLANE_GUI_WALLET_DIR when it
// is set and not empty.
std::filesystem::path wallet_path_for(chain::Network network);

}  // namespace app
