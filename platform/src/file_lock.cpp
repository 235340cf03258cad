#include "platform/src/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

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
    int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(LockFailure{false, errno_text(errno)});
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
