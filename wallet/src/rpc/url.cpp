/*
 * Turns the text of a network URL into serialised parts, or into the reason it cannot. parse_url
 * cleans the text, reads the scheme, cuts out the authority, then takes credentials, host, port,
 * path, query and fragment in that order, returning without a URL at the first refusal.
 * parse_url_host recognises IPv6 by its bracket; other hosts are decoded and converted to ASCII
 * before the last label decides between IPv4 and a domain. Parts are normalised as they are read,
 * so href only joins strings. No state is kept between calls.
 */
#include "wallet/src/rpc/url.hpp"

#include <idn2.h>

#include <cstdlib>
#include <memory>

#include "platform/src/text.hpp"

namespace wallet {

namespace {

// Unlike std::isalpha this does not depend on the locale and accepts a negative char, which a byte
// above 0x7F may be.
constexpr bool is_ascii_alpha(char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

constexpr bool is_ascii_digit(char c) noexcept
{
    return c >= '0' && c <= '9';
}

// Gives -1 for a character that is no hex digit; callers test the sign before they use the value.
constexpr int hex_value(char c) noexcept
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr char ascii_lower(char c) noexcept
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lower_ascii(std::string_view s)
{
    std::string out(s);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

// Only ASCII letters fold; bytes above 0x7F must match exactly.
bool equals_ignore_case(std::string_view a, std::string_view b) noexcept
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

// The percent-encode sets of the standard, on bytes of UTF-8 text. Every set
// holds the C0 controls and every byte above "~".
enum class EncodeSet : std::uint8_t { Fragment, SpecialQuery, Path, Userinfo };

// Fragment is answered apart because it holds the backquote, which the query set does not; the
// other sets are tested from smallest to largest, so the order of the tests matters. "%" is in no
// set, so an escape already in the text, such as "%41", passes unchanged.
bool in_encode_set(unsigned char b, EncodeSet set) noexcept
{
    if (b < 0x20 || b > 0x7E) return true;
    const char c = static_cast<char>(b);
    if (set == EncodeSet::Fragment) return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    // The query set, then the special-query, path and userinfo sets build on it.
    if (c == ' ' || c == '"' || c == '#' || c == '<' || c == '>') return true;
    // The query stops here, so a further "?" inside it stays as written.
    if (set == EncodeSet::SpecialQuery) return c == '\'';
    if (c == '?' || c == '^' || c == '`' || c == '{' || c == '}') return true;
    if (set == EncodeSet::Path) return false;
    // The range takes in both square brackets and the backslash; "^" was already answered above.
    return c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') || c == '|';
}

// Works byte by byte, so a two-byte character such as C3 A9 becomes "%C3%A9". It appends to out,
// which lets the path loop of parse_url build a segment piece by piece.
void percent_encode_into(std::string& out, std::string_view text, EncodeSet set)
{
    static constexpr char HEX[] = "0123456789ABCDEF";
    for (char ch : text) {
        // Where char is signed, a byte such as 0xC3 would be negative, and the shift below would
        // index before HEX.
        const auto b = static_cast<unsigned char>(ch);
        if (in_encode_set(b, set)) {
            out.push_back('%');
            out.push_back(HEX[b >> 4]);
            out.push_back(HEX[b & 15]);
        } else {
            out.push_back(ch);
        }
    }
}

std::string percent_encode(std::string_view text, EncodeSet set)
{
    std::string out;
    percent_encode_into(out, text, set);
    return out;
}

// Decodes in one pass and never rereads its output: "%2541" becomes "%41", not "A". The result may
// hold any byte, so it need not be UTF-8.
std::string percent_decode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must be there and be hex; otherwise the "%" is copied as it stands, as in
        // "%4" at the end or "%zz".
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// Also serves as the list of supported schemes: parse_url reports UnsupportedScheme when this
// gives none. The comparison is exact, so the scheme must already be in lower case.
std::optional<std::uint16_t> default_port(std::string_view scheme) noexcept
{
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

// ---- IPv4 ----------------------------------------------------------------

// The standard's IPv4 number parser; values saturate far above 2^32 so that
// the range checks still refuse them.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) noexcept
{
    if (part.empty()) return std::nullopt;
    unsigned radix = 10;
    // The hex prefix is tested before the octal one, since both begin with "0". A bare "0x" leaves
    // no digits and counts as 0, while a single "0" is read as decimal.
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        part.remove_prefix(2);
        radix = 16;
    } else if (part.size() >= 2 && part[0] == '0') {
        part.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    for (char c : part) {
        const int d = hex_value(c);
        // A digit too large for the radix refuses the whole part: "09" is octal by its prefix, and
        // 9 is no octal digit.
        if (d < 0 || static_cast<unsigned>(d) >= radix) return std::nullopt;
        // Once above 2^40 the value stops growing. The largest step starts at 2^40 and multiplies
        // by 16, which stays far inside 64 bits, and later digits are still checked.
        value = value > (std::uint64_t{1} << 40) ? value : value * radix + static_cast<unsigned>(d);
    }
    return value;
}

// The result has at least one part, so callers may use back() unchecked; "a..b" gives "a", "" and
// "b". The parts are views into s, which must outlive them.
std::vector<std::string_view> split_dots(std::string_view s)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = s.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, dot - start));
        start = dot + 1;
    }
}

bool ends_in_a_number(std::string_view host)
{
    auto parts = split_dots(host);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    const std::string_view last = parts.back();
    bool all_digits = !last.empty();
    for (char c : last) all_digits = all_digits && is_ascii_digit(c);
    return all_digits || parse_ipv4_number(last).has_value();
}

// Accepts one to four numbers, where the last one fills all the bytes the others leave. "127.1"
// gives 127 and 1, and 127 * 2^24 + 1 is 127.0.0.1.
std::optional<std::uint32_t> parse_ipv4(std::string_view host)
{
    auto parts = split_dots(host);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (std::string_view part : parts) {
        const auto n = parse_ipv4_number(part);
        if (!n) return std::nullopt;
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255) return std::nullopt;
    // The last number may fill 5 - n bytes: with two numbers the limit is 2^24, with four it is
    // 256. With one it is 2^32, hence the 64-bit shift.
    const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit) return std::nullopt;
    std::uint64_t ipv4 = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
    return static_cast<std::uint32_t>(ipv4);
}

std::string ipv4_text(std::uint32_t a)
{
    return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 255) + "." + std::to_string((a >> 8) & 255) +
           "." + std::to_string(a & 255);
}

// ---- IPv6 ----------------------------------------------------------------

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view in)
{
    std::array<std::uint32_t, 8> address{};
    // piece is the next slot to fill and p the next byte to read. compress, once set, is the slot
    // that follows the "::".
    std::size_t piece = 0;
    std::optional<std::size_t> compress;
    std::size_t p = 0;
    // Reading past the end gives NUL, which is neither a colon, a dot nor a digit, so looking
    // ahead needs no bounds check.
    auto at = [&](std::size_t i) -> char { return i < in.size() ? in[i] : '\0'; };
    const auto end = [&] { return p >= in.size(); };

    if (at(p) == ':') {
        if (at(p + 1) != ':') return std::nullopt;
        p += 2;
        // The "::" takes up one slot itself, so it stands for at least one zero piece. In "::1"
        // compress is 1, the 1 goes to slot 1 and piece ends at 2.
        compress = ++piece;
    }
    while (!end()) {
        // All eight slots are full and text remains.
        if (piece == 8) return std::nullopt;
        if (at(p) == ':') {
            // A second "::" would leave the length of both gaps open.
            if (compress) return std::nullopt;
            ++p;
            compress = ++piece;
            continue;
        }
        std::uint32_t value = 0;
        std::size_t length = 0;
        while (length < 4 && !end() && hex_value(at(p)) >= 0) {
            value = value * 16 + static_cast<std::uint32_t>(hex_value(at(p)));
            ++p;
            ++length;
        }
        // A dot shows that the digits just read as hex start a dotted IPv4 tail, so p goes back to
        // read them again as decimal. The tail fills two slots, hence at most six may be taken
        // before it.
        if (!end() && at(p) == '.') {
            if (length == 0) return std::nullopt;
            p -= length;
            if (piece > 6) return std::nullopt;
            int numbers_seen = 0;
            while (!end()) {
                std::optional<std::uint32_t> ipv4_piece;
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4)
                        ++p;
                    else
                        return std::nullopt;
                }
                if (end() || !is_ascii_digit(at(p))) return std::nullopt;
                while (!end() && is_ascii_digit(at(p))) {
                    // A digit after a leading 0 is refused, so "0" passes and "01" does not. The
                    // check against 255 after each digit keeps the number small.
                    const std::uint32_t number = static_cast<std::uint32_t>(at(p) - '0');
                    if (!ipv4_piece)
                        ipv4_piece = number;
                    else if (*ipv4_piece == 0)
                        return std::nullopt;
                    else
                        ipv4_piece = *ipv4_piece * 10 + number;
                    if (*ipv4_piece > 255) return std::nullopt;
                    ++p;
                }
                // Two decimal numbers share a slot: 192 and 168 give 192 * 256 + 168 = 0xC0A8. The
                // slot advances after the second and the fourth.
                address[piece] = address[piece] * 0x100 + *ipv4_piece;
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return std::nullopt;
            break;
        }
        if (!end() && at(p) == ':') {
            ++p;
            // A single colon may not end the address. "1::" gets past this, because its second
            // colon is still unread here.
            if (end()) return std::nullopt;
        } else if (!end()) {
            return std::nullopt;
        }
        address[piece] = value;
        ++piece;
    }
    if (compress) {
        // The pieces read after "::" move to the end and leave zeros in the gap. For "1::2:3"
        // compress is 2 and piece is 4, so two swaps put 3 into slot 7 and 2 into slot 6.
        std::size_t swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return std::nullopt;
    }
    std::array<std::uint16_t, 8> out{};
    for (std::size_t i = 0; i < 8; ++i) out[i] = static_cast<std::uint16_t>(address[i]);
    return out;
}

std::string ipv6_text(const std::array<std::uint16_t, 8>& a)
{
    // The first longest run of two or more zero pieces is written as "::".
    std::optional<std::size_t> compress;
    // Starting at 1 with a strict comparison below keeps a lone zero from being shortened, and
    // lets the first of two equal runs win.
    std::size_t best = 1;
    for (std::size_t i = 0; i < 8;) {
        if (a[i] != 0) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < 8 && a[j] == 0) ++j;
        if (j - i > best) {
            best = j - i;
            compress = i;
        }
        i = j;
    }
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out = "[";
    bool ignore0 = false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (ignore0 && a[i] == 0) continue;
        ignore0 = false;
        if (compress == i) {
            // The piece before has already written its own colon, so one more completes the "::";
            // at the very start there is none, and both are written.
            out += i == 0 ? "::" : ":";
            ignore0 = true;
            continue;
        }
        std::string piece;
        std::uint16_t v = a[i];
        // The lowest digit comes first, so each goes in at the front. The body runs at least once,
        // so that a zero piece is written as "0".
        do {
            piece.insert(piece.begin(), HEX[v & 15]);
            v = static_cast<std::uint16_t>(v >> 4);
        } while (v != 0);
        out += piece;
        if (i != 7) out += ':';
    }
    out += ']';
    return out;
}

// ---- domains ---------------------------------------------------------------

bool is_forbidden_domain_byte(unsigned char b) noexcept
{
    if (b <= 0x1F || b == 0x7F) return true;
    switch (b) {
    case ' ': case '#': case '/': case ':': case '<': case '>': case '?': case '@':
    case '[': case '\\': case ']': case '^': case '|': case '%':
        return true;
    default:
        return false;
    }
}

// UTS #46 ToASCII with the standard's settings (no hyphen checks, no STD3
// rules, no DNS length check, non-transitional). ASCII text only needs
// lower-casing, as browsers do; the rest goes through libidn2, which checks
// labels against IDNA2008 and so refuses a few symbols UTS #46 would map.
// libidn2's mapping table predates Unicode 15.1, which maps the capital
// sharp s (U+1E9E) to the small one (U+00DF) rather than to "ss": that one
// change is made here first, so that the host is the one a browser reaches.
std::optional<std::string> domain_to_ascii(std::string domain)
{
    static constexpr std::string_view CAPITAL_SHARP_S = "\xE1\xBA\x9E";
    static constexpr std::string_view SMALL_SHARP_S = "\xC3\x9F";
    for (std::size_t at = domain.find(CAPITAL_SHARP_S); at != std::string::npos;
         at = domain.find(CAPITAL_SHARP_S, at + SMALL_SHARP_S.size()))
        domain.replace(at, CAPITAL_SHARP_S.size(), SMALL_SHARP_S);

    // Tested after the replacement above, whose result is still not ASCII, so such a host takes
    // the libidn2 branch.
    bool ascii = true;
    for (char c : domain) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    std::string result;
    if (ascii) {
        result = lower_ascii(domain);
    } else {
        char* out = nullptr;
        const int rc = idn2_to_ascii_8z(domain.c_str(), &out, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
        // Takes ownership before the result is checked, so the buffer is freed on the failure
        // return as well.
        std::unique_ptr<char, decltype(&idn2_free)> owned(out, &idn2_free);
        if (rc != IDN2_OK || out == nullptr) return std::nullopt;
        result = out;
    }
    if (result.empty()) return std::nullopt;
    return result;
}

}  // namespace

bool is_localhost(std::string_view host) noexcept
{
    return equals_ignore_case(host, "localhost");
}

std::optional<UrlHost> parse_url_host(std::string_view input)
{
    UrlHost host;
    // A bracketed host is parsed as it stands, without percent-decoding, and is never retried as a
    // domain.
    if (!input.empty() && input.front() == '[') {
        if (input.size() < 2 || input.back() != ']') return std::nullopt;
        const auto v6 = parse_ipv6(input.substr(1, input.size() - 2));
        if (!v6) return std::nullopt;
        host.kind = UrlHostKind::Ipv6;
        host.ipv6 = *v6;
        host.text = ipv6_text(*v6);
        return host;
    }
    // Decoding comes first so that escaped letters take part in the ASCII conversion. The decoded
    // bytes may not be UTF-8, hence the lossy reading.
    const std::string domain = platform::utf8_lossy(percent_decode(input));
    auto ascii = domain_to_ascii(domain);
    if (!ascii) return std::nullopt;
    // Checked after the conversion, because decoding can bring in delimiters: "a%2Fb" has become
    // "a/b" by now and is refused.
    for (char c : *ascii)
        if (is_forbidden_domain_byte(static_cast<unsigned char>(c))) return std::nullopt;
    if (ends_in_a_number(*ascii)) {
        const auto v4 = parse_ipv4(*ascii);
        if (!v4) return std::nullopt;
        host.kind = UrlHostKind::Ipv4;
        host.ipv4 = *v4;
        host.text = ipv4_text(*v4);
        return host;
    }
    host.kind = UrlHostKind::Domain;
    host.text = std::move(*ascii);
    return host;
}

// A password without a username is written as ":password@". Query and fragment are tested for
// presence, not for content, so a bare "?" or "#" is kept.
std::string ParsedUrl::href() const
{
    std::string out = scheme + "://";
    if (!username.empty() || !password.empty()) {
        out += username;
        if (!password.empty()) out += ":" + password;
        out += "@";
    }
    out += host;
    if (port) out += ":" + std::to_string(*port);
    out += path;
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

// The result starts as Invalid without a URL, so a plain early return means refusal, and url is
// set only at the very end. The scheme is stored as soon as it is read, so later failures still
// carry it.
UrlParse parse_url(std::string_view raw)
{
    UrlParse result;

    // Leading and trailing C0 controls and spaces go, and so does every tab
    // and line break inside; text that is not UTF-8 is read lossily.
    std::string lossy = platform::utf8_lossy(raw);
    std::string_view trimmed = lossy;
    while (!trimmed.empty() && static_cast<unsigned char>(trimmed.front()) <= 0x20) trimmed.remove_prefix(1);
    while (!trimmed.empty() && static_cast<unsigned char>(trimmed.back()) <= 0x20) trimmed.remove_suffix(1);
    std::string input;
    input.reserve(trimmed.size());
    for (char c : trimmed)
        if (c != '\t' && c != '\n' && c != '\r') input.push_back(c);

    // Scheme.
    if (input.empty() || !is_ascii_alpha(input[0])) return result;
    // Starts at 1 because the first character was just checked to be a letter; digits, "+", "-"
    // and "." may only follow it.
    std::size_t colon = 1;
    while (colon < input.size() &&
           (is_ascii_alpha(input[colon]) || is_ascii_digit(input[colon]) || input[colon] == '+' ||
            input[colon] == '-' || input[colon] == '.'))
        ++colon;
    if (colon >= input.size() || input[colon] != ':') return result;  // no scheme, and no base to resolve against
    result.scheme = lower_ascii(std::string_view(input).substr(0, colon));
    const auto port_default = default_port(result.scheme);
    if (!port_default) {
        result.failure = UrlFailure::UnsupportedScheme;
        return result;
    }

    ParsedUrl url;
    url.scheme = result.scheme;
    std::string_view rest = std::string_view(input).substr(colon + 1);

    // A special URL without a base skips every slash before its authority.
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
    // A backslash ends the authority just as a slash does, and separates path segments further
    // down.
    const std::size_t auth_end = rest.find_first_of("/\\?#");
    std::string_view authority = rest.substr(0, auth_end);
    rest = auth_end == std::string_view::npos ? std::string_view{} : rest.substr(auth_end);

    // Credentials: everything before the last "@", split at the first ":".
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view credentials = authority.substr(0, at);
        authority.remove_prefix(at + 1);
        if (authority.empty()) return result;
        const std::size_t c = credentials.find(':');
        // Further delimiters inside the credentials are encoded: "u:p:q@h" gives the password
        // "p%3Aq", and "a@b@h" the username "a%40b".
        url.username = percent_encode(credentials.substr(0, c), EncodeSet::Userinfo);
        if (c != std::string_view::npos) url.password = percent_encode(credentials.substr(c + 1), EncodeSet::Userinfo);
    }

    // Host and port: the first ":" outside brackets starts the port.
    std::size_t host_end = authority.size();
    bool in_brackets = false;
    for (std::size_t i = 0; i < authority.size(); ++i) {
        // Colons inside brackets belong to the IPv6 address, so "[::1]:8080" splits into "[::1]"
        // and "8080".
        if (authority[i] == '[') in_brackets = true;
        if (authority[i] == ']') in_brackets = false;
        if (authority[i] == ':' && !in_brackets) {
            host_end = i;
            break;
        }
    }
    const std::string_view host_text = authority.substr(0, host_end);
    if (host_text.empty()) return result;
    auto host = parse_url_host(host_text);
    if (!host) return result;
    url.host_kind = host->kind;
    url.host = std::move(host->text);
    url.ipv4 = host->ipv4;
    url.ipv6 = host->ipv6;
    if (host_end < authority.size()) {
        const std::string_view port_text = authority.substr(host_end + 1);
        std::uint32_t port = 0;
        // The range is checked after each digit, so a long run of digits cannot overflow; leading
        // zeros are allowed.
        for (char c : port_text) {
            if (!is_ascii_digit(c)) return result;
            port = port * 10 + static_cast<std::uint32_t>(c - '0');
            if (port > 65535) return result;
        }
        if (!port_text.empty() && port != *port_default) url.port = static_cast<std::uint16_t>(port);
    }

    // Path, with "." and ".." segments (also percent-encoded) resolved.
    const std::size_t path_end = rest.find_first_of("?#");
    std::string_view path = rest.substr(0, path_end);
    rest = path_end == std::string_view::npos ? std::string_view{} : rest.substr(path_end);
    // The leading slash goes because the join below writes one before each segment.
    if (!path.empty() && (path.front() == '/' || path.front() == '\\')) path.remove_prefix(1);
    std::vector<std::string> segments;
    std::string buffer;
    // Runs one step past the last character to close the final segment. An empty path thus yields
    // one empty segment, which is written as "/".
    for (std::size_t i = 0;; ++i) {
        const bool at_end = i == path.size();
        if (at_end || path[i] == '/' || path[i] == '\\') {
            // The buffer is already encoded, but "%" is left alone, so a typed "%2E" is still
            // there to be compared in lower case.
            const std::string lower = lower_ascii(buffer);
            const bool single = lower == "." || lower == "%2e";
            const bool dbl = lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
            // Drops the segment before, or nothing at the root. At the end of the path an empty
            // segment keeps the closing slash: "/a/b/.." becomes "/a/".
            if (dbl) {
                if (!segments.empty()) segments.pop_back();
                if (at_end) segments.emplace_back();
            } else if (single) {
                if (at_end) segments.emplace_back();
            } else {
                segments.push_back(buffer);
            }
            buffer.clear();
            if (at_end) break;
        } else {
            percent_encode_into(buffer, path.substr(i, 1), EncodeSet::Path);
        }
    }
    for (const std::string& segment : segments) url.path += "/" + segment;

    if (!rest.empty() && rest.front() == '?') {
        const std::size_t hash = rest.find('#');
        // The length is hash - 1 because the "?" at position 0 is left out: in "?ab#c" the hash is
        // at 3 and two characters are taken.
        url.query = percent_encode(rest.substr(1, hash == std::string_view::npos ? std::string_view::npos : hash - 1),
                                   EncodeSet::SpecialQuery);
        rest = hash == std::string_view::npos ? std::string_view{} : rest.substr(hash);
    }
    if (!rest.empty() && rest.front() == '#') url.fragment = percent_encode(rest.substr(1), EncodeSet::Fragment);

    result.url = std::move(url);
    return result;
}

}  // namespace wallet
