#pragma once
// The log line of a command whose body failed unexpectedly (threw).

#include <optional>
#include <string_view>

namespace app {

// Writes one ERROR line naming the command and the fault's message (none:
// a fault without a text).
void report_command_fault(std::string_view command, std::optional<std::string_view> message) noexcept;

}  // namespace app
