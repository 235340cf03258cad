#pragma once
// From the settings to a node configuration: the public node, the own node
// and the choice by node mode; the settings page's view of them, and the
// checks that a view sent back passes before it changes the settings.
// The caller holds the settings lock while it passes the stored settings.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "app/src/settings/settings.hpp"
#include "app/src/settings/settings_view.hpp"
#include "wallet/src/records/rpc_config.hpp"

namespace app {

// Test network only; VORLANE_GUI_PUBLIC_NODE_URL (trimmed, trailing "/"
// removed, not checked) replaces the built-in URL.
std::optional<wallet::RpcConfig> public_node_endpoint(chain::Network network);

wallet::RpcConfig own_node_endpoint(chain::Network network, std::optional<std::uint16_t> port,
                                    const std::optional<std::string>& cookie_path);

// The node the stored settings name, falling back silently to the own node.
wallet::RpcConfig node_endpoint(const Settings& settings);

SettingsView build_settings_view(chain::Network network, const wallet::RpcConfig& effective,
                                 bool allow_unshielded_coinbase, const std::optional<std::string>& stored_custom_url);

SettingsView settings_view(const Settings& settings);

// The configuration the view asks for, stored into the settings; one
// sentence for display when it is refused (the settings then stay as they were).
std::expected<wallet::RpcConfig, std::string> apply_settings_view(Settings& settings, const SettingsView& view);

}  // namespace app
