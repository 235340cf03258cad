/*
 * Reports exceptions nobody handled, from two entry points: the catch in start_named_thread and
 * the terminate handler. Both call report_panic, which unpacks the exception, logs one shortened
 * line and prints the full payload to stderr. The thread's name is read at the time of the report,
 * so it must be set before the work begins.
 */
#include "app/src/log/panic.hpp"

#include <unistd.h>

#include <cstdio>

#include "app/src/log/log.hpp"
#include "platform/src/text.hpp"
#include "platform/src/thread_name.hpp"

namespace app {

namespace {

std::terminate_handler previous_handler = nullptr;

std::string location_text(const std::source_location& where)
{
    return std::string(where.file_name()) + ":" + std::to_string(where.line());
}

struct PanicInfo {
    std::string payload;
    std::string location;
};

// Rethrowing is how the type behind an exception_ptr is found. Panic must be caught before
// std::exception, its base, or the place where it was raised would be lost.
PanicInfo describe(std::exception_ptr error, const std::source_location& caught_at)
{
    try {
        std::rethrow_exception(error);
    } catch (const Panic& p) {
        return {p.what(), location_text(p.where())};
    } catch (const std::exception& e) {
        return {e.what(), location_text(caught_at)};
    } catch (...) {
        return {"(non-string panic payload)", location_text(caught_at)};
    }
}

[[noreturn]] void on_terminate()
{
    // There is no current exception when std::terminate was called directly; then nothing is
    // reported.
    if (std::exception_ptr error = std::current_exception()) report_panic(error);
    if (platform::current_thread_name() == "main" || previous_handler == nullptr) {
        std::fflush(stderr);
        ::_exit(PANIC_EXIT_CODE);
    }
    previous_handler();
    // Reached only if the previous handler returns, which a terminate handler must not do.
    std::abort();
}

}  // namespace

void panic(const std::string& message, std::source_location where) { throw Panic(message, where); }

std::string panic_message(std::string_view thread, std::string_view location, std::string_view payload)
{
    std::size_t pos = 0;
    std::size_t chars = 0;
    std::size_t cut = payload.size();
    while (pos < payload.size()) {
        // Cuts between code points, so no UTF-8 sequence is split. A payload of exactly 2000
        // characters ends the loop first and stays whole; one of 2001 is cut and gets the
        // ellipsis.
        if (chars == PANIC_PAYLOAD_MAX_CHARS) {
            cut = pos;
            break;
        }
        (void)platform::next_code_point(payload, pos);
        ++chars;
    }
    std::string message = "panic in thread '" + std::string(thread) + "' at " + std::string(location) + ": ";
    message += payload.substr(0, cut);
    if (cut < payload.size()) message += "\u2026";
    return message;
}

void report_panic(std::exception_ptr error, std::source_location caught_at)
{
    const PanicInfo info = describe(error, caught_at);
    const std::string thread = platform::current_thread_name();
    write_log(LogLevel::Error, panic_message(thread, info.location, info.payload));
    std::fprintf(stderr, "thread '%s' panicked at %s:\n%s\n", thread.c_str(), info.location.c_str(),
                 info.payload.c_str());
}

// Call this once: a second call would store on_terminate as its own previous handler.
void install_panic_hook() { previous_handler = std::set_terminate(on_terminate); }

std::thread start_named_thread(std::string name, std::function<void()> work)
{
    return std::thread([name = std::move(name), work = std::move(work)] {
        platform::set_current_thread_name(name);
        try {
            work();
        } catch (...) {
            // An exception leaving a thread's function would call std::terminate and end the whole
            // process.
            report_panic(std::current_exception());
        }
    });
}

}  // namespace app
