#pragma once
// The settings as the settings page shows and returns them.

#include <cstdint>
#include <string>

#include "chain_protocol/src/value/network.hpp"
#include "wallet/src/records/rpc_config.hpp"

namespace app {

struct SettingsView {
    chain::Network network = chain::Network::Testnet;
    wallet::RpcMode node_mode = wallet::RpcMode::Public;
    std::uint16_t rpc_port = 0;  // 0: none
    std::string cookie_path;     // empty: none
    std::string custom_url;      // empty: none
    bool allow_unshielded_coinbase = false;
    std::string public_url;  // empty: no public node; ignored when the page sends it back

    bool operator==(const SettingsView&) const = default;
};

}  // namespace app
