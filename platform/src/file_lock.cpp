#include "platform/src/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/src/files.hpp"
#include "platform/src/text.hpp"

namespace platform {

FileLock& FileLock::operator=(FileLock&& other) noexcept
{
    if (this != &other) {
        release();
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

void FileLock::release() noexcept
{
    if (m_fd >= 0) {
        ::close(m_fd);  // closing the description drops the flock
        m_fd = -1;
    }
}

std::expected<FileLock, LockFailure> try_lock_file(const std::filesystem::path& lock_path)
{
    const auto not_regular = [&] {
        return LockFailure{false, std::string(NOT_REGULAR_TEXT) + ": " + utf8_lossy(lock_path.native())};
    };
    // Opened without waiting and without following a link: a named pipe or
    // a device in the lock file's place is never waited on, and a link never
    // makes or locks a file elsewhere.
    int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int err = errno;
        struct stat st {};
        if ((err == ELOOP || err == EISDIR) && ::lstat(lock_path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            return std::unexpected(not_regular());
        return std::unexpected(LockFailure{false, errno_text(err)});
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return std::unexpected(LockFailure{false, errno_text(err)});
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::unexpected(not_regular());
    }
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        int err = errno;
        ::close(fd);
        return std::unexpected(LockFailure{true, errno_text(err)});
    }
    return FileLock(fd);
}

}  // namespace platform
