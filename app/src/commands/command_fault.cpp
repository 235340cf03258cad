#include "app/src/commands/command_fault.hpp"

#include <string>

#include "app/src/commands/command_log.hpp"

namespace app {

void report_command_fault(std::string_view command, std::optional<std::string_view> message) noexcept
{
    try {
        write_command_log(LogLevel::Error, "panic in command '" + std::string(command) + "': " +
                                               std::string(message.value_or("(non-string panic payload)")));
    } catch (...) {
    }
}

}  // namespace app
