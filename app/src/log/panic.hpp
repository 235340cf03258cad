#pragma once
// Panics: the program's unrecoverable internal faults. Each one, on any
// thread, is written to the log as one ERROR line
//   panic in thread '<name>' at <file>:<line>: <message>
// and reported on the standard error stream. A panic is raised as an
// exception (app::Panic carries where it was raised); an exception of any
// other kind that leaves a thread's work counts as a panic at the place that
// caught it.

#include <cstddef>
#include <exception>
#include <functional>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace app {

inline constexpr std::size_t PANIC_PAYLOAD_MAX_CHARS = 2000;
inline constexpr int PANIC_EXIT_CODE = 101;

class Panic : public std::runtime_error {
public:
    Panic(const std::string& message, std::source_location where) : std::runtime_error(message), m_where(where) {}
    const std::source_location& where() const noexcept { return m_where; }

private:
    std::source_location m_where;
};

[[noreturn]] void panic(const std::string& message, std::source_location where = std::source_location::current());

// The log message of a panic: the payload is cut to its first 2000
// characters (Unicode scalar values) and "…" when it is longer.
std::string panic_message(std::string_view thread, std::string_view location, std::string_view payload);

// Writes the panic line of the exception (logged on the calling thread's
// name) and the report on the standard error stream.
void report_panic(std::exception_ptr error, std::source_location caught_at = std::source_location::current());

// From here on an exception that no code catches is reported as a panic
// before the process ends: with exit code 101 on the main thread, else by
// the previous terminate handler.
void install_panic_hook();

// A thread with a name; an exception that leaves `work` is reported as a
// panic and ends only this thread.
std::thread start_named_thread(std::string name, std::function<void()> work);

}  // namespace app
