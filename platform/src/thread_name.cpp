/*
 * Keeps each thread's full name in thread-local storage beside the shortened one given to the
 * system, so the name read back is uncut.
 */
#include "platform/src/thread_name.hpp"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <optional>

namespace platform {

namespace {

thread_local std::optional<std::string> given_name;

// On Linux the main thread's id equals the process id.
bool is_main_thread() noexcept { return ::syscall(SYS_gettid) == ::getpid(); }

}  // namespace

void set_current_thread_name(const std::string& name)
{
    given_name = name;
    (void)::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
}

std::string current_thread_name()
{
    if (given_name) return *given_name;
    return is_main_thread() ? "main" : "unnamed";
}

}  // namespace platform
