/*
 * Holds and wipes a page's message, splits it into a command name and an unparsed slice of
 * argument text, and builds the shell's error texts.
 */
#include "app/src/webkit/ipc_bridge.hpp"

#include <cstring>

#include "platform/src/secret.hpp"
#include "wallet/src/json/reader.hpp"

namespace app {

namespace json = wallet::json;

PageMessage::PageMessage(char* text, Release release) noexcept : m_text(text), m_release(release) {}

PageMessage::~PageMessage()
{
    if (!m_text) return;
    // Must come before the release, after which the text may no longer be touched.
    platform::wipe(m_text, std::strlen(m_text));
    m_release(m_text);
}

std::optional<PageCall> read_page_call(std::string_view message)
{
    json::Reader r(message);
    std::optional<std::string> name;
    std::string_view args = "{}";
    auto read = json::read_map(r, [&](std::string key) -> json::Result<void> {
        if (key == "cmd") {
            auto text = r.read_string();
            if (!text) return std::unexpected(std::move(text.error()));
            name = std::move(*text);
            return {};
        }
        // Moves to the value first, so that the slice starts there and not at whitespace.
        r.peek_ws();
        const std::size_t begin = r.index();
        // The message's own object takes one of the 128 levels, which leaves 127 for the value.
        if (auto ok = r.skip_value(PAGE_CALL_DEPTH_LIMIT - 1); !ok) return ok;
        if (key == "args") args = message.substr(begin, r.index() - begin);
        return {};
    });
    // Text after the object or a missing cmd key also refuses the message.
    if (!read || !r.end() || !name) return std::nullopt;
    return PageCall{std::move(*name), args};
}

std::string command_not_found_text(std::string_view name)
{
    return "Command " + std::string(name) + " not found";
}

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reader_message)
{
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " +
           std::string(reader_message);
}

std::string missing_key_text(std::string_view command, std::string_view key)
{
    return "command " + std::string(command) + " missing required key " + std::string(key);
}

}  // namespace app
