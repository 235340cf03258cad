#pragma once
// The log line of a command whose body failed unexpectedly (threw).

#include <exception>
#include <string_view>

namespace app {

// Writes the panic line of the exception; never throws.
void report_command_fault(std::string_view command, std::exception_ptr error) noexcept;

}  // namespace app
