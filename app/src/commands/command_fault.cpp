/*
 * Passes a command's exception to report_panic and swallows whatever that throws, so the noexcept
 * function returns normally.
 */
#include "app/src/commands/command_fault.hpp"

#include <source_location>

#include "app/src/log/panic.hpp"

namespace app {

void report_command_fault(std::string_view, std::exception_ptr error) noexcept
{
    try {
        report_panic(error, std::source_location::current());
    } catch (...) {
    }
}

}  // namespace app
