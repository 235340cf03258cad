/*
 * Cuts one call's argument object into raw JSON slices when constructed, and decodes a slice only
 * when a command asks for its key. For a required argument, no slice gives the missing-key text
 * and a failed decode gives the reader's message wrapped with key and command. The slices point
 * into the caller's text, which must outlive the object.
 */
#include "app/src/commands/command_args.hpp"

#include "app/src/display/page_records.hpp"
#include "app/src/webkit/ipc_bridge.hpp"

namespace app {

namespace json = wallet::json;

namespace {

// The members of an object text, a later repeat replacing an earlier one.
json::Result<void> split_members(std::string_view text, std::map<std::string, std::string_view, std::less<>>& out)
{
    json::Reader r(text);
    auto read = json::read_map(r, [&](std::string key) -> json::Result<void> {
        // Moves to the value's first character before begin is taken; for {"a": 12} begin is 6,
        // skip_value stops at 8, and the slice is 12.
        r.peek_ws();
        const std::size_t begin = r.index();
        if (auto ok = r.skip_value(); !ok) return ok;
        out.insert_or_assign(std::move(key), text.substr(begin, r.index() - begin));
        return {};
    });
    if (!read) return read;
    // Text left after the closing brace fails the whole object.
    return r.end();
}

}  // namespace

CommandArgs::CommandArgs(std::string_view command, std::string_view args_json) : m_command(command)
{
    // Members stored before a late syntax error are dropped too, so a broken text never yields
    // some of its arguments.
    if (!split_members(args_json, m_members)) m_members.clear();
}

std::optional<std::string_view> CommandArgs::member(std::string_view key) const
{
    const auto found = m_members.find(key);
    if (found == m_members.end()) return std::nullopt;
    return found->second;
}

std::string CommandArgs::missing(std::string_view key) const
{
    return invalid_args_text(key, m_command, missing_key_text(m_command, key));
}

std::string CommandArgs::invalid(std::string_view key, std::string_view reader_message) const
{
    return invalid_args_text(key, m_command, reader_message);
}

std::expected<std::string, std::string> CommandArgs::string(std::string_view key) const
{
    return value<std::string>(key, [](json::Reader& r) { return r.read_string(); });
}

std::expected<platform::SecretString, std::string> CommandArgs::secret(std::string_view key) const
{
    const auto text = member(key);
    if (!text) return std::unexpected(missing(key));
    // Decoded straight into the buffer that becomes the secret's, and that
    // buffer wiped on the failure path: no other copy is made.
    std::string decoded;
    json::Reader r(*text);
    if (auto read = r.read_string_into(decoded); !read) {
        platform::wipe(decoded);
        return std::unexpected(invalid(key, read.error().message));
    }
    return platform::SecretString(std::move(decoded));
}

std::expected<std::optional<std::string>, std::string> CommandArgs::optional_string(std::string_view key) const
{
    // Tested first because value would report an absent key as missing; a present null goes to
    // read_optional_string.
    if (!member(key)) return std::optional<std::string>{};
    return value<std::optional<std::string>>(key, read_optional_string);
}

}  // namespace app
