#pragma once
// A URL parser that follows the WHATWG URL standard for the special network
// schemes (http, https, ws, wss, ftp), parsing without a base URL. It serves
// the node-URL rules: scheme, credentials, whether a query is present (an
// empty "?" counts), the host and its kind, the port. Other schemes are
// reported as such and not parsed further.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wallet {

enum class UrlHostKind : std::uint8_t { Domain, Ipv4, Ipv6 };

struct ParsedUrl {
    std::string scheme;    // lower case, without ":"
    std::string username;  // percent-encoded as the standard serialises it
    std::string password;
    UrlHostKind host_kind = UrlHostKind::Domain;
    std::string host;  // serialised: ASCII domain, dotted IPv4, or "[...]" IPv6
    std::uint32_t ipv4 = 0;                 // when host_kind is Ipv4
    std::array<std::uint16_t, 8> ipv6{};    // when host_kind is Ipv6
    std::optional<std::uint16_t> port;      // none when absent or the scheme's default
    std::string path;                       // serialised, starts with "/"
    std::optional<std::string> query;       // without "?"; "" for a bare "?"
    std::optional<std::string> fragment;    // without "#"

    // The standard's serialisation of the whole URL.
    std::string href() const;
};

enum class UrlFailure : std::uint8_t {
    Invalid,            // not a URL by the standard
    UnsupportedScheme,  // a scheme this parser does not handle (file, data, ...)
};

struct UrlParse {
    std::optional<ParsedUrl> url;
    UrlFailure failure = UrlFailure::Invalid;  // meaningful when url is none
    std::string scheme;                        // the scheme read, when one was
};

UrlParse parse_url(std::string_view input);

// The standard's host parser for a special scheme (the text between the
// authority's "@" and its port). None on failure.
struct UrlHost {
    UrlHostKind kind = UrlHostKind::Domain;
    std::string text;
    std::uint32_t ipv4 = 0;
    std::array<std::uint16_t, 8> ipv6{};
};
std::optional<UrlHost> parse_url_host(std::string_view input);

// True when the text is "localhost" in any mix of ASCII letter case.
bool is_localhost(std::string_view host) noexcept;

}  // namespace wallet
