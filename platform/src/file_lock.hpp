#pragma once
// An exclusive, non-waiting lock held through an open lock file.
//
// The lock belongs to the open file description (flock), so it excludes other
// processes and also a second open of the same file inside this process.
// Closing the handle, or the end of the process, releases it.

#include <expected>
#include <filesystem>

#include "platform/src/io_error.hpp"

namespace platform {

class FileLock {
public:
    FileLock() = default;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    FileLock(FileLock&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    FileLock& operator=(FileLock&& other) noexcept;
    ~FileLock() { release(); }

    bool held() const noexcept { return m_fd >= 0; }
    void release() noexcept;

private:
    friend std::expected<FileLock, struct LockFailure> try_lock_file(const std::filesystem::path&);
    explicit FileLock(int fd) : m_fd(fd) {}
    int m_fd = -1;
};

struct LockFailure {
    // true: the file opened but the lock was refused (another holder, as a
    // rule, whatever the system said); false: the file could not be opened.
    bool held_elsewhere = false;
    std::string message;
};

// Creates the file when missing (never truncates it) and takes the lock
// without waiting. Only a regular file of that name serves: a named pipe, a
// device, a folder or a link there is refused as "not a regular file: "
// and the path, without waiting on it.
std::expected<FileLock, LockFailure> try_lock_file(const std::filesystem::path& lock_path);

}  // namespace platform
