#pragma once
// The table of the pages' commands, as the web-view shell looks them up:
// 28 names, each with the place its body runs and the function that reads
// its arguments, runs it and answers. An exception in a command is answered
// with "Internal error." after its fault line in the log.

#include <functional>
#include <span>
#include <string_view>

#include "app/src/webkit/ipc_bridge.hpp"

namespace app {

// Null for a name that is not in the table (compared exactly).
const CommandEntry* find_command(std::string_view name);

// Runs one command's frame and body: an exception is answered with
// "Internal error." after its panic line, never left to end the process.
CommandReply answer_guarded(std::string_view command, const std::function<CommandReply()>& run) noexcept;

// Every entry, in the table's order.
std::span<const CommandEntry> command_table();

}  // namespace app
