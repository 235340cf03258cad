/*
 * Translates in both directions between the stored Settings and the node configuration in use.
 * Going out, node_endpoint picks a configuration by node mode and settings_view flattens it into
 * page fields. Coming back, apply_settings_view builds a configuration from those fields and
 * touches Settings after the last possible refusal. A port or cookie path that equals the
 * network's preset is stored as unset, so it keeps following the preset.
 */
#include "app/src/settings/node_endpoints.hpp"

#include <charconv>
#include <cstdlib>

#include "platform/src/text.hpp"
#include "wallet/src/error.hpp"
#include "wallet/src/rpc/endpoint.hpp"

namespace app {

namespace {

// The port after the last ":" of a URL, trailing "/" removed; 0 when it
// does not read as a 16-bit decimal number (one leading "+" allowed).
std::uint16_t port_of(std::string_view url)
{
    const auto colon = url.rfind(':');
    // "host:8232/" leaves "8232/" here and gives 8232. A URL without a port leaves the text after
    // its scheme's colon, which fails the digit check below and gives 0.
    std::string_view text = colon == std::string_view::npos ? url : url.substr(colon + 1);
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return 0;
    for (char c : text)
        if (c < '0' || c > '9') return 0;
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Digits that overflow `unsigned` set ec; smaller ones such as 65536 are caught by the range
    // test. Both give 0.
    if (ec != std::errc{} || end != text.data() + text.size() || value > 0xFFFF) return 0;
    return static_cast<std::uint16_t>(value);
}

std::string cookie_text(const std::optional<std::filesystem::path>& path)
{
    if (!path) return {};
    return platform::utf8_lossy(path->native());
}

}  // namespace

std::optional<wallet::RpcConfig> public_node_endpoint(chain::Network network)
{
    auto config = wallet::RpcConfig::public_node(network);
    if (!config) return std::nullopt;
    // Looked at after the network's own public node was found, so the variable can replace a
    // public node but cannot give one to a network that has none.
    if (const char* url = std::getenv("VORLANE_GUI_PUBLIC_NODE_URL")) {
        const std::string text = platform::utf8_lossy(url);
        std::string_view trimmed = platform::trim_unicode_whitespace(text);
        while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
        config->url = std::string(trimmed);
    }
    return *config;
}

wallet::RpcConfig own_node_endpoint(chain::Network network, std::optional<std::uint16_t> port,
                                    const std::optional<std::string>& cookie_path)
{
    wallet::RpcConfig config = wallet::RpcConfig::own_node(network);
    // Without a port the preset URL stays whole; with one, the URL is rebuilt on the loopback
    // address.
    if (port) config.url = "http://127.0.0.1:" + std::to_string(*port);
    if (cookie_path) {
        const std::string_view trimmed = platform::trim_unicode_whitespace(*cookie_path);
        // A blank path counts as not given and keeps the preset's cookie path.
        if (!trimmed.empty()) config.cookie_path = std::filesystem::path(std::string(trimmed));
    }
    return config;
}

// A mode whose configuration cannot be built leaves the switch by `break` and ends at the own
// node, so a caller gets a configuration in every case.
wallet::RpcConfig node_endpoint(const Settings& s)
{
    switch (s.node_mode) {
    case wallet::RpcMode::Public:
        if (auto config = public_node_endpoint(s.network)) return *config;
        break;
    case wallet::RpcMode::Custom:
        if (s.custom_url) {
            if (auto config = wallet::RpcConfig::custom(*s.custom_url)) return *config;
        }
        break;
    case wallet::RpcMode::OwnNode: break;
    }
    return own_node_endpoint(s.network, s.rpc_port, s.cookie_path);
}

SettingsView build_settings_view(chain::Network network, const wallet::RpcConfig& effective,
                                 bool allow_unshielded_coinbase, const std::optional<std::string>& stored_custom_url)
{
    SettingsView view;
    view.network = network;
    view.allow_unshielded_coinbase = allow_unshielded_coinbase;
    view.node_mode = effective.mode;
    // The own-node fields are filled in every mode: from the node in use when it is the own node,
    // else from the network's preset.
    const wallet::RpcConfig own =
        effective.mode == wallet::RpcMode::OwnNode ? effective : wallet::RpcConfig::own_node(network);
    view.rpc_port = port_of(own.url);
    view.cookie_path = cookie_text(own.cookie_path);
    // In the other modes the stored URL is shown, so that the page still has it when the user
    // switches back to Custom.
    if (effective.mode == wallet::RpcMode::Custom) view.custom_url = effective.url;
    else view.custom_url = stored_custom_url.value_or(std::string());
    if (auto pub = public_node_endpoint(network)) view.public_url = pub->url;
    return view;
}

SettingsView settings_view(const Settings& s)
{
    return build_settings_view(s.network, node_endpoint(s), s.allow_unshielded_coinbase, s.custom_url);
}

std::expected<wallet::RpcConfig, std::string> apply_settings_view(Settings& s, const SettingsView& view)
{
    // First half: build and check the configuration. Each refusal returns from here, before the
    // first write to `s`.
    wallet::RpcConfig built;
    switch (view.node_mode) {
    case wallet::RpcMode::Public: {
        auto pub = public_node_endpoint(view.network);
        if (!pub)
            return std::unexpected("There is no public node for " + std::string(chain::network_name(view.network)) +
                                   ". Choose your own node.");
        built = std::move(*pub);
        break;
    }
    case wallet::RpcMode::OwnNode:
        // Zero is also what port_of gives for a URL without a readable port, so such a view cannot
        // be sent back unchanged as an own node.
        if (view.rpc_port == 0) return std::unexpected(std::string("Port must be a number from 1 to 65535."));
        built = own_node_endpoint(view.network, view.rpc_port, view.cookie_path);
        break;
    case wallet::RpcMode::Custom: {
        auto custom = wallet::RpcConfig::custom(platform::trim_unicode_whitespace(view.custom_url));
        if (!custom)
            return std::unexpected(
                std::string("Enter the node's address starting with https:// (http:// only for 127.0.0.1)."));
        built = std::move(*custom);
        break;
    }
    }

    // Must run before s.network is overwritten, since it compares with the old network. A change
    // of network switches the permission off, whatever the view says.
    s.allow_unshielded_coinbase = view.network == s.network ? view.allow_unshielded_coinbase : false;
    s.network = view.network;
    s.node_mode = built.mode;
    switch (built.mode) {
    case wallet::RpcMode::Custom: s.custom_url = built.url; break;
    case wallet::RpcMode::OwnNode: {
        const wallet::RpcConfig preset = wallet::RpcConfig::own_node(view.network);
        // A port that only reproduces the preset URL is stored as none.
        if (built.url != preset.url) s.rpc_port = view.rpc_port;
        else s.rpc_port.reset();
        const std::string cookie(platform::trim_unicode_whitespace(view.cookie_path));
        // The view showed the preset path through cookie_text, so the same conversion is used here
        // to recognise a field that came back unedited.
        if (cookie.empty() || cookie == cookie_text(preset.cookie_path)) s.cookie_path.reset();
        else s.cookie_path = cookie;
        break;
    }
    // Port, cookie path and custom URL keep their stored values for a later change of mode.
    case wallet::RpcMode::Public: break;
    }
    return built;
}

}  // namespace app
