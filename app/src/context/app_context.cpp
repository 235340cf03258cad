/*
 * Builds the fixed application description and answers the web view's requests from its asset
 * table. A URL is first reduced to a key, the key is tried with several fallbacks, and the first
 * asset that can be decompressed becomes the response. Pages also receive a content security
 * policy, joined from the context's directives and the script hashes.
 */
#include "app/src/context/app_context.hpp"

#include "platform/src/text.hpp"

namespace app {

namespace {

// Gives -1 for a character that is not a hex digit, which lets percent_decode leave a malformed
// escape as it stands.
int hex_value(char c) noexcept
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percent_decode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text. "%41" becomes "A", while "%4" and "%zz" are copied
        // literally.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = hex_value(text[i + 1]);
            const int lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    // Escapes can produce any byte, so the result is made valid UTF-8 only after all are decoded;
    // a character may span several escapes.
    return platform::utf8_lossy(out);
}

// The path of a URL: what follows "scheme://host", or the text itself when
// it has no origin.
std::string_view path_of(std::string_view url)
{
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return url;
    // The search starts behind "://", so its slashes are not taken for the path. An origin with no
    // slash after it has an empty path.
    const auto path_start = url.find('/', scheme_end + 3);
    if (path_start == std::string_view::npos) return {};
    return url.substr(path_start);
}

}  // namespace

AppContext generated_context(AssetTable assets)
{
    AppContext context;
    context.product_name = std::string(PRODUCT_NAME);
    context.version = std::string(APP_VERSION);
    context.identifier = std::string(APP_IDENTIFIER);
    // The bridge reaches the native side through the web view's message
    // handlers, not through a network origin, so no connection is allowed.
    context.csp = {
        {"base-uri", "'none'"},  {"connect-src", "'none'"}, {"default-src", "'none'"}, {"font-src", "'self'"},
        {"form-action", "'none'"}, {"frame-src", "'none'"}, {"img-src", "'self'"},     {"object-src", "'none'"},
        {"script-src", "'self'"}, {"style-src", "'self'"},
    };
    context.icon_key = "/assets/vorlane-coin.svg";
    // The table holds spans, so this copies references and not asset data; the entries and hashes
    // must outlive the context.
    context.assets = assets;
    return context;
}

std::string page_policy(const AppContext& context, std::string_view /*page_key*/)
{
    // No page carries inline script or style hashes of its own; every page
    // gets the hashes of the script assets.
    std::string policy;
    for (const auto& directive : context.csp) {
        if (!policy.empty()) policy += "; ";
        policy += directive.name;
        policy += ' ';
        std::string sources(directive.sources);
        // Hashes go into this directive alone, and 'self' is put in front only if it is missing,
        // so it is not listed twice.
        if (directive.name == "script-src" && !context.assets.script_hashes.empty()) {
            if (sources.find("'self'") == std::string::npos) sources = "'self' " + sources;
            for (const auto& hash : context.assets.script_hashes) {
                sources += ' ';
                sources += hash;
            }
        }
        policy += sources;
    }
    return policy;
}

std::string request_key(std::string_view url)
{
    // The cut comes before decoding, so an escaped "%3F" remains part of the path instead of
    // starting a query.
    const auto cut = url.find_first_of("?#");
    if (cut != std::string_view::npos) url = url.substr(0, cut);
    std::string_view path = path_of(url);
    if (!path.empty() && path.back() == '/') path.remove_suffix(1);
    std::string decoded = percent_decode(path);
    if (decoded.empty()) return "/index.html";
    // One leading slash is dropped and one put back, so "a.js" and "/a.js" both give "/a.js". The
    // key therefore starts with a slash in every case.
    if (decoded.front() == '/') decoded.erase(0, 1);
    return "/" + decoded;
}

AssetResponse serve_request(const AppContext& context, std::string_view url)
{
    const std::string key = request_key(url);
    // An unknown path such as "/send" ends at the start page and is answered with status 200. An
    // asset that fails to decompress is passed over like an absent one.
    const std::string candidates[] = {key, key + ".html", key + "/index.html", "/index.html"};
    for (const auto& candidate : candidates) {
        auto bytes = asset_bytes(context.assets, candidate);
        if (!bytes) continue;
        AssetResponse response;
        response.body = std::move(*bytes);
        // The type follows the candidate that answered: "/about" served from "/about.html" is sent
        // as text/html.
        response.content_type = std::string(content_type_for(candidate));
        if (is_page_key(candidate)) response.policy = page_policy(context, candidate);
        return response;
    }
    AssetResponse missing;
    missing.status = 500;
    missing.content_type = "text/plain";
    const std::string text = "asset not found: " + key.substr(1);
    missing.body.assign(text.begin(), text.end());
    return missing;
}

}  // namespace app
