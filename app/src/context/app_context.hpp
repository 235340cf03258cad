#pragma once
// The fixed description of the application from which the web-view shell is
// built: name, version, identifier, the one window, the pages' content
// security policy, the page-environment switches and the embedded assets.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/src/context/asset_table.hpp"

namespace app {

inline constexpr std::string_view PRODUCT_NAME = "Vorlane Wallet";
inline constexpr std::string_view APP_VERSION = "0.2.1";
// Reverse-domain identifier; names the settings folder and the web view's
// own data folder.
inline constexpr std::string_view APP_IDENTIFIER = "org.vorlane.wallet";

// The shell's custom scheme and the origin the pages are served from.
inline constexpr std::string_view ASSET_SCHEME = "vorlane";
inline constexpr std::string_view ASSET_ORIGIN = "vorlane://localhost";

struct WindowSpec {
    std::string label = "main";
    std::string page = "index.html";
    std::string title = "Vorlane Wallet (testnet beta)";
    int width = 1280;  // client area, logical pixels
    int height = 800;
    int min_width = 960;
    int min_height = 640;
    bool centered = true;
    bool resizable = true;
    bool zoom_hotkeys = false;
    bool javascript = true;
};

struct CspDirective {
    std::string_view name;
    std::string_view sources;
};

struct AppContext {
    std::string product_name;
    std::string version;
    std::string identifier;
    WindowSpec window;
    std::vector<CspDirective> csp;
    bool freeze_prototype = true;
    bool global_api = true;
    std::string icon_key;  // the asset drawn as the window's 32 x 32 icon
    AssetTable assets;
};

// The context of this program around the given asset table.
AppContext generated_context(AssetTable assets);

// The policy sent with a page: the context's directives, with "'self'" and
// the script hash sources in "script-src", as "name sources; name sources".
std::string page_policy(const AppContext& context, std::string_view page_key);

// The answer to one request of the web view.
struct AssetResponse {
    int status = 200;
    std::string content_type;
    std::vector<std::uint8_t> body;
    std::string policy;  // empty: no Content-Security-Policy header
};

// The key a request URL asks for: query and fragment cut, the origin
// removed, one trailing "/" removed, percent-escapes decoded; "/index.html"
// for the bare origin.
std::string request_key(std::string_view url);

// Answers a request from the asset table, falling back to key + ".html",
// key + "/index.html", then "/index.html"; status 500 with "asset not
// found: <path>" when not even the start page answers.
AssetResponse serve_request(const AppContext& context, std::string_view url);

}  // namespace app
