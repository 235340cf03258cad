#include "platform/src/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

#include "platform/src/process.hpp"
#include "platform/src/secret.hpp"

namespace platform {

namespace {

class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { close(); }
    int get() const { return m_fd; }
    bool ok() const { return m_fd >= 0; }
    int close()
    {
        int rc = 0;
        if (m_fd >= 0) rc = ::close(m_fd);
        m_fd = -1;
        return rc;
    }

private:
    int m_fd;
};

// Flushing the folder makes the rename itself durable.
void sync_parent_dir(const std::filesystem::path& target)
{
    auto parent = target.parent_path();
    Fd dir(::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.ok()) (void)::fsync(dir.get());
}

// Removes the file when it goes out of scope, unless kept.
class RemovedUnlessKept {
public:
    explicit RemovedUnlessKept(const std::filesystem::path& path) : m_path(path) {}
    RemovedUnlessKept(const RemovedUnlessKept&) = delete;
    RemovedUnlessKept& operator=(const RemovedUnlessKept&) = delete;
    ~RemovedUnlessKept()
    {
        if (!m_kept) (void)::unlink(m_path.c_str());
    }
    void keep() { m_kept = true; }

private:
    const std::filesystem::path& m_path;
    bool m_kept = false;
};

// The process id of a temporary file of `target` ("<name>.tmp<pid>"), or none.
std::optional<std::uint32_t> temporary_owner(const std::string& file_name, const std::string& target_name)
{
    const std::string prefix = target_name + ".tmp";
    if (!file_name.starts_with(prefix)) return std::nullopt;
    const std::string digits = file_name.substr(prefix.size());
    if (digits.empty() || digits.size() > 10 || digits.front() == '0') return std::nullopt;
    std::uint64_t id = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        id = id * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (id > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(id);
}

// Removes the temporary files of `target` whose process no longer runs.
void remove_stale_temporaries(const std::filesystem::path& target)
{
    const auto parent = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
    const std::string target_name = target.filename().string();
    std::error_code ec;
    for (std::filesystem::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
        const auto owner = temporary_owner(it->path().filename().string(), target_name);
        if (!owner || *owner == process_id() || process_exists(*owner)) continue;
        std::error_code type_ec;
        if (!it->is_regular_file(type_ec)) continue;
        (void)::unlink(it->path().c_str());
    }
}

// Reads an open file to its end.
std::expected<std::vector<std::uint8_t>, ReadFailure> read_to_end(const Fd& fd, std::size_t max_bytes)
{
    // One byte past the limit tells a file that is too long.
    const std::size_t read_limit = max_bytes == SIZE_MAX ? SIZE_MAX : max_bytes + 1;
    // Read straight into the result, and wipe any storage it outgrows, so
    // that a secret file (the node's cookie) leaves no copy behind.
    std::vector<std::uint8_t> data;
    std::size_t used = 0;
    for (;;) {
        if (used == data.size()) {
            std::vector<std::uint8_t> grown(std::max<std::size_t>(2 * data.size(), 4096));
            std::copy(data.begin(), data.end(), grown.begin());
            wipe(data);
            data = std::move(grown);
        }
        ssize_t n = ::read(fd.get(), data.data() + used, std::min(data.size(), read_limit) - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            wipe(data);
            return std::unexpected(ReadFailure{false, false, errno_text(errno)});
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
        if (used > max_bytes) {
            wipe(data);
            return std::unexpected(ReadFailure{false, true, "longer than " + std::to_string(max_bytes) + " bytes"});
        }
    }
    data.resize(used);  // shrinking keeps the storage; the tail was never written
    return data;
}

ReadFailure open_failure(int err)
{
    return ReadFailure{err == ENOENT, false, errno_text(err)};
}

ReadFailure not_regular(std::string message)
{
    return ReadFailure{false, false, std::move(message), true};
}

}  // namespace

std::expected<std::vector<std::uint8_t>, ReadFailure> read_whole_file(const std::filesystem::path& path,
                                                                       std::size_t max_bytes)
{
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.ok()) return std::unexpected(open_failure(errno));
    return read_to_end(fd, max_bytes);
}

std::expected<std::vector<std::uint8_t>, ReadFailure> read_regular_file(const std::filesystem::path& path,
                                                                         std::size_t max_bytes, FinalLink final_link)
{
    // Opening without blocking returns at once for a named pipe without a
    // writer; nothing is read before the file is known to be regular.
    const int no_follow = final_link == FinalLink::Refuse ? O_NOFOLLOW : 0;
    Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | no_follow));
    if (!fd.ok()) {
        const int err = errno;
        if (err == ELOOP && no_follow != 0) {
            struct stat link {};
            struct stat target {};
            if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
                // A link to nothing reads as the missing file it names.
                if (::stat(path.c_str(), &target) != 0 && errno == ENOENT)
                    return std::unexpected(open_failure(ENOENT));
                return std::unexpected(not_regular(std::string(NOT_REGULAR_TEXT)));
            }
        }
        return std::unexpected(open_failure(err));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(open_failure(errno));
    if (S_ISDIR(st.st_mode)) return std::unexpected(not_regular(errno_text(EISDIR)));
    if (!S_ISREG(st.st_mode)) return std::unexpected(not_regular(std::string(NOT_REGULAR_TEXT)));
    return read_to_end(fd, max_bytes);
}

std::expected<std::filesystem::path, IoError> real_file_path(const std::filesystem::path& path)
{
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(path, ec);
    if (ec) return std::unexpected(IoError{errno_text(ec.value())});
    auto real = std::filesystem::weakly_canonical(absolute, ec);
    if (ec) return std::unexpected(IoError{errno_text(ec.value())});
    return real;
}

std::expected<void, IoError> create_parent_dirs(const std::filesystem::path& path)
{
    auto parent = path.parent_path();
    if (parent.empty()) return {};
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return std::unexpected(IoError{errno_text(ec.value())});
    return {};
}

std::filesystem::path temporary_path_for(const std::filesystem::path& target)
{
    auto name = target.filename().string() + ".tmp" + std::to_string(process_id());
    return target.parent_path() / name;
}

std::expected<void, IoError> write_file_atomic(const std::filesystem::path& target, std::span<const std::uint8_t> bytes)
{
    if (auto made = create_parent_dirs(target); !made) return made;
    remove_stale_temporaries(target);
    const auto temporary = temporary_path_for(target);
    // The name is this process's own: what lies there is taken away, and a
    // new file is made, so that a named pipe is never opened (which would
    // wait for a reader) and a link never written through.
    if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) return std::unexpected(IoError{errno_text(errno)});
    Fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.ok()) return std::unexpected(IoError{errno_text(errno)});
    RemovedUnlessKept written(temporary);
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(IoError{errno_text(errno)});
        }
        if (n == 0) return std::unexpected(IoError{"failed to write whole buffer"});
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd.get()) != 0) return std::unexpected(IoError{errno_text(errno)});
    if (fd.close() != 0) return std::unexpected(IoError{errno_text(errno)});
    if (::rename(temporary.c_str(), target.c_str()) != 0) return std::unexpected(IoError{errno_text(errno)});
    written.keep();
    sync_parent_dir(target);
    return {};
}

}  // namespace platform
