/*
 * Keeps the settings as one JSON file and answers questions about the list of verified wallets
 * inside them. Loading never fails: read_settings_file reads and parses, and anything it cannot
 * use becomes the defaults. Saving does report errors; it builds the whole text first, moves an
 * unreadable file out of the way, then replaces the file in one atomic write. settings_text and
 * parse_settings must agree on member names and value forms, or a saved file would not load again.
 * Wallet paths are compared by their components, not as raw text.
 */
#include "app/src/settings/settings.hpp"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "app/src/log/log.hpp"
#include "platform/src/files.hpp"
#include "platform/src/folders.hpp"
#include "platform/src/io_error.hpp"
#include "platform/src/text.hpp"
#include "wallet/src/json/reader.hpp"
#include "wallet/src/json/writer.hpp"
#include "wallet/src/storage/wallet_file.hpp"

namespace app {

namespace {

namespace json = wallet::json;

// The position in this array is the index that parse_settings switches on, so the order here and
// the case numbers there must change together. A new member also needs a line in settings_text, or
// its value is lost at the next save.
constexpr std::array<json::Member, 8> SETTINGS_MEMBERS{{
    {"network", json::Presence::Required},
    {"nodeMode", json::Presence::Default},
    {"rpcPort", json::Presence::Optional},
    {"cookiePath", json::Presence::Optional},
    {"customUrl", json::Presence::Optional},
    {"allowUnshieldedCoinbase", json::Presence::Default},
    {"verified", json::Presence::Default},
    {"regtestCoinbaseSpendable", json::Presence::Default},  // the option's older name, read only
}};

constexpr json::RecordShape SETTINGS_SHAPE{"struct Settings", "", SETTINGS_MEMBERS};

// A value or null: none for null, else what read_value reads.
template <class ReadValue>
auto read_optional(json::Reader& r, ReadValue&& read_value)
    -> json::Result<std::optional<typename decltype(read_value(r))::value_type>>
{
    using Value = typename decltype(read_value(r))::value_type;
    // Null is tried first; read_value runs when the value is something else. Failures of either
    // read are passed on, so a wrong type is an error and not an empty optional.
    auto is_null = r.read_null();
    if (!is_null) return std::unexpected(std::move(is_null.error()));
    if (*is_null) return std::optional<Value>{};
    auto value = read_value(r);
    if (!value) return std::unexpected(std::move(value.error()));
    return std::optional<Value>(std::move(*value));
}

json::Result<std::optional<std::string>> read_optional_string(json::Reader& r)
{
    return read_optional(r, [](json::Reader& in) { return in.read_string(); });
}

json::Result<std::optional<std::uint16_t>> read_optional_port(json::Reader& r)
{
    return read_optional(r, [](json::Reader& in) -> json::Result<std::uint16_t> {
        auto value = in.read_u32();
        if (!value) return std::unexpected(std::move(value.error()));
        // Read as 32 bits and narrowed here, so that 70000 is refused with its own number in the
        // message instead of wrapping to 4464.
        if (*value > 0xFFFF)
            return json::fail("invalid value: integer `" + std::to_string(*value) + "`, expected u16");
        return static_cast<std::uint16_t>(*value);
    });
}

json::Result<std::vector<std::filesystem::path>> read_paths(json::Reader& r)
{
    std::vector<std::filesystem::path> paths;
    // The first entry that is not a string ends the reading, and no partial list is returned.
    auto read = json::read_seq(r, [&]() -> json::Result<void> {
        auto text = r.read_string();
        if (!text) return std::unexpected(std::move(text.error()));
        paths.emplace_back(std::move(*text));
        return {};
    });
    if (!read) return std::unexpected(std::move(read.error()));
    return paths;
}

// Joins a read and its destination in one expression for the switch in parse_settings. On an error
// the target keeps its earlier value.
template <class T, class Target>
json::Result<void> assign(json::Result<T> value, Target& target)
{
    if (!value) return std::unexpected(std::move(value.error()));
    target = std::move(*value);
    return {};
}

void append_optional_string(std::string& out, const std::optional<std::string>& value)
{
    // An unset value is written as null, which read_optional turns back into an unset one.
    if (value) json::append_escaped(out, *value);
    else out += "null";
}

// The folder part of the system's message: errno's text.
std::string system_text(const std::error_code& ec) { return platform::errno_text(ec.value()); }

// Path components as the verified list compares them: '/' separates, empty
// pieces and "." after the first component are dropped, a root is kept.
std::vector<std::string_view> components(const std::string& text)
{
    // The pieces are views into `text`, so the string must outlive the result. "/a//b/./c/" gives
    // "/", "a", "b", "c", while "./a" keeps its leading "." and so differs from "a". The work is
    // purely on text: ".." stays a piece and links are not followed.
    std::vector<std::string_view> parts;
    std::string_view rest(text);
    if (!rest.empty() && rest.front() == '/') parts.emplace_back("/");
    bool first = true;
    while (!rest.empty()) {
        const auto cut = rest.find('/');
        std::string_view piece = rest.substr(0, cut);
        rest = cut == std::string_view::npos ? std::string_view{} : rest.substr(cut + 1);
        if (piece.empty()) continue;
        // A "." is kept when it opens a relative path. After a root, parts is no longer empty, so
        // "/./a" drops it.
        if (piece == "." && !(first && parts.empty())) {
            first = false;
            continue;
        }
        first = false;
        parts.push_back(piece);
    }
    return parts;
}

}  // namespace

Settings default_settings() { return Settings{}; }

std::expected<Settings, std::string> parse_settings(std::string_view text)
{
    // Size and encoding are checked before the JSON reader sees the text.
    if (text.size() > SETTINGS_FILE_LIMIT)
        return std::unexpected("longer than " + std::to_string(SETTINGS_FILE_LIMIT) + " bytes");
    if (!platform::is_valid_utf8(text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
    Settings s;
    s.node_mode = wallet::RpcMode::OwnNode;  // a loaded file without nodeMode
    // Two member names fill the same field, and this flag is shared by both cases. A file that
    // holds both names is refused as a duplicate, in either order, instead of letting the later
    // one win.
    bool coinbase_seen = false;
    auto parsed = json::read_document<Settings>(text, [&](json::Reader& r) -> json::Result<Settings> {
        auto read = json::read_record(r, SETTINGS_SHAPE, [&](std::size_t i) -> json::Result<void> {
            switch (i) {
            case 0: return assign(wallet::read_network(r), s.network);
            case 1: return assign(wallet::read_rpc_mode(r), s.node_mode);
            case 2: return assign(read_optional_port(r), s.rpc_port);
            case 3: return assign(read_optional_string(r), s.cookie_path);
            case 4: return assign(read_optional_string(r), s.custom_url);
            case 5:
            case 7:
                if (coinbase_seen) return json::fail(json::duplicate_field("allowUnshieldedCoinbase"));
                coinbase_seen = true;
                return assign(r.read_bool(), s.allow_unshielded_coinbase);
            // Index 6, the verified list, is the one member left for this branch.
            default: return assign(read_paths(r), s.verified);
            }
        });
        if (!read) return std::unexpected(std::move(read.error()));
        return s;
    });
    // The reader's error is reduced to its text, and the partly filled `s` is dropped, so a caller
    // never sees settings from half a file.
    if (!parsed) return std::unexpected(parsed.error().text());
    return std::move(*parsed);
}

// Writes the members in the order of SETTINGS_MEMBERS, indented by two spaces, under their current
// names; a file read with the older name therefore changes to the newer one at its next save.
std::expected<std::string, std::string> settings_text(const Settings& s)
{
    std::string out = "{\n  \"network\": ";
    json::append_escaped(out, chain::network_name(s.network));
    out += ",\n  \"nodeMode\": ";
    // The enum's numeric value is the index, so the order of RpcMode and of RPC_MODE_NAMES must
    // stay the same.
    json::append_escaped(out, wallet::RPC_MODE_NAMES[static_cast<std::size_t>(s.node_mode)]);
    out += ",\n  \"rpcPort\": ";
    out += s.rpc_port ? std::to_string(*s.rpc_port) : std::string("null");
    out += ",\n  \"cookiePath\": ";
    append_optional_string(out, s.cookie_path);
    out += ",\n  \"customUrl\": ";
    append_optional_string(out, s.custom_url);
    out += ",\n  \"allowUnshieldedCoinbase\": ";
    out += s.allow_unshielded_coinbase ? "true" : "false";
    out += ",\n  \"verified\": ";
    if (s.verified.empty()) {
        out += "[]";
    } else {
        out += "[";
        for (std::size_t i = 0; i < s.verified.size(); ++i) {
            const std::string& path = s.verified[i].native();
            // JSON text has to be UTF-8, and parse_settings refuses a whole file that is not. One
            // such path therefore stops the save instead of making every setting unloadable.
            if (!platform::is_valid_utf8(path)) return std::unexpected(std::string("path contains invalid UTF-8 characters"));
            out += i == 0 ? "\n    " : ",\n    ";
            json::append_escaped(out, path);
        }
        out += "\n  ]";
    }
    out += "\n}";
    return out;
}

namespace {

// The difference matters to a save: a missing file needs nothing, while an unreadable one is moved
// aside first. load_settings treats both alike.
enum class FileState { Missing, Unreadable };

// The settings file read and parsed, or why there are no settings in it.
std::expected<Settings, FileState> read_settings_file(const std::filesystem::path& settings_dir)
{
    // Only a regular file is read, and its open never waits: a named pipe in
    // its place would hold the start for ever. Anything else is unreadable.
    auto bytes = platform::read_regular_file(settings_dir / SETTINGS_FILE_NAME, SETTINGS_FILE_LIMIT);
    // Every failure other than "not found" counts as unreadable, a missing permission for example,
    // so that a save does not overwrite content nobody has seen.
    if (!bytes) return std::unexpected(bytes.error().not_found ? FileState::Missing : FileState::Unreadable);
    std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    auto parsed = parse_settings(text);
    if (!parsed) return std::unexpected(FileState::Unreadable);
    return std::move(*parsed);
}

// Moves a settings file that cannot be loaded to the first free name of
// UNREADABLE_SETTINGS_NAME, "-2", "-3"… and logs where it went.
std::expected<void, std::string> keep_unreadable_file(const std::filesystem::path& settings_dir)
{
    // A file is kept, and so is a named pipe, a device or a link in the
    // file's place; a folder is not moved, and makes the save itself fail,
    // as it did before.
    std::error_code type_ec;
    // The status of the entry itself, without following a link, so that a link whose target is
    // gone still counts as something to keep.
    const auto type = std::filesystem::symlink_status(settings_dir / SETTINGS_FILE_NAME, type_ec).type();
    if (type_ec || type == std::filesystem::file_type::not_found || type == std::filesystem::file_type::directory)
        return {};
    // The file is read again at each save, since it may have changed after the start. One that
    // parses needs no copy and is simply replaced by the write that follows.
    auto current = read_settings_file(settings_dir);
    if (current || current.error() == FileState::Missing) return {};
    constexpr int TRIES = 1000;
    for (int n = 1; n <= TRIES; ++n) {
        std::string name(UNREADABLE_SETTINGS_NAME);
        // The first try has no number, the second ends in "-2" and the last in "-1000".
        if (n > 1) name += "-" + std::to_string(n);
        const auto kept = settings_dir / name;
        std::error_code ec;
        // A rename replaces an existing file on POSIX systems, so a taken name is skipped to
        // preserve what was kept earlier. Links are not followed here either: a dangling one takes
        // up its name too.
        if (std::filesystem::exists(std::filesystem::symlink_status(kept, ec))) continue;
        std::filesystem::rename(settings_dir / SETTINGS_FILE_NAME, kept, ec);
        // This error ends save_settings before its write, so the unreadable file stays where it
        // is.
        if (ec) return std::unexpected("Cannot write settings: " + system_text(ec));
        write_log(LogLevel::Error, "the settings file could not be read; it was kept as " +
                                       platform::utf8_lossy(kept.native()));
        return {};
    }
    return std::unexpected("Cannot write settings: the unreadable settings file could not be kept (" +
                           std::to_string(TRIES) + " names taken)");
}

}  // namespace

Settings load_settings(const std::filesystem::path& settings_dir)
{
    auto loaded = read_settings_file(settings_dir);
    // The reason is not passed on, and the file is left untouched until a save moves it aside.
    if (!loaded) return default_settings();
    return std::move(*loaded);
}

std::expected<void, std::string> save_settings(const Settings& settings, const std::filesystem::path& settings_dir)
{
    std::error_code ec;
    std::filesystem::create_directories(settings_dir, ec);
    if (ec) return std::unexpected("Cannot create settings folder: " + system_text(ec));
    // Checked separately, so that a path held by something other than a folder is reported with
    // the system's own text for that case.
    if (!std::filesystem::is_directory(settings_dir, ec))
        return std::unexpected("Cannot create settings folder: " + platform::errno_text(ENOTDIR));
    // Built before anything in the folder is moved or written, so a refused path leaves the
    // existing file in place.
    auto text = settings_text(settings);
    if (!text) return std::unexpected(std::move(text.error()));
    if (auto kept = keep_unreadable_file(settings_dir); !kept) return kept;
    const auto* data = reinterpret_cast<const std::uint8_t*>(text->data());
    // The settings are replaced as a whole, so a reader finds the old text or the new one, not a
    // mixture.
    auto written = platform::write_file_atomic(settings_dir / SETTINGS_FILE_NAME, {data, text->size()});
    if (!written) return std::unexpected("Cannot write settings: " + written.error().message);
    return {};
}

bool same_wallet_path(const std::filesystem::path& a, const std::filesystem::path& b)
{
    // "/w/a.dat" and "/w//./a.dat" are the same wallet here. A relative path and an absolute one
    // to the same file are not.
    return components(a.native()) == components(b.native());
}

void set_verified(std::vector<std::filesystem::path>& list, const std::filesystem::path& wallet_path, bool verified)
{
    // Every spelling of the path goes first, so adding leaves exactly one entry, at the end, and a
    // repeated call does not lengthen the list. `wallet_path` must not refer to an element of
    // `list`, because erasing moves or destroys the elements.
    std::erase_if(list, [&](const std::filesystem::path& p) { return same_wallet_path(p, wallet_path); });
    if (verified) list.push_back(wallet_path);
}

bool is_verified(const std::vector<std::filesystem::path>& list, const std::filesystem::path& wallet_path)
{
    for (const auto& p : list)
        if (same_wallet_path(p, wallet_path)) return true;
    return false;
}

std::filesystem::path wallet_path_for(chain::Network network)
{
    std::filesystem::path fallback = wallet::default_wallet_path(network);
    // The variable replaces the folder alone; the file name remains the network's default one.
    if (auto dir = platform::folder_from_env("VORLANE_GUI_WALLET_DIR")) return *dir / fallback.filename();
    return fallback;
}

}  // namespace app
