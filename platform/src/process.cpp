/*
 * Answers questions about processes, the wall clock and memory through POSIX calls, turning a
 * failed call into a plain value instead of an error.
 */
#include "platform/src/process.hpp"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

std::uint32_t process_id() noexcept
{
    return static_cast<std::uint32_t>(::getpid());
}

bool process_exists(std::uint32_t id) noexcept
{
    // kill takes 0 and negative ids as process groups, so an id that would become one as pid_t is
    // answered without the call.
    if (id == 0 || id > static_cast<std::uint32_t>(INT32_MAX)) return false;
    return ::kill(static_cast<pid_t>(id), 0) == 0 || errno != ESRCH;
}

std::uint64_t unix_seconds_now() noexcept
{
    timespec ts{};
    if (::clock_gettime(CLOCK_REALTIME, &ts) != 0 || ts.tv_sec < 0) return 0;
    return static_cast<std::uint64_t>(ts.tv_sec);
}

std::uint64_t physical_memory_bytes() noexcept
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

}  // namespace platform
