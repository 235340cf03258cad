/*
 * Reads a page's message into a command name and its arguments as JSON text, and words the error
 * texts for an unknown command and for bad or missing arguments.
 */
#include "app/src/webview2/ipc.hpp"

#include <nlohmann/json.hpp>

namespace app {

std::optional<PageCall> read_page_call(std::string_view message)
{
    // With exceptions off, malformed text gives a discarded value, which is_object() then turns
    // away.
    const auto call = nlohmann::json::parse(message, nullptr, false);
    if (!call.is_object() || !call.contains("cmd") || !call["cmd"].is_string()) return std::nullopt;
    PageCall read{call["cmd"].get<std::string>(), "{}"};
    // Any JSON type passes, so a null stays null; only an absent key leaves {}.
    if (call.contains("args")) read.args = call["args"].dump();
    return read;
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
