#include "platform/src/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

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

}  // namespace

std::expected<std::vector<std::uint8_t>, ReadFailure> read_whole_file(const std::filesystem::path& path)
{
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.ok()) {
        int err = errno;
        return std::unexpected(ReadFailure{err == ENOENT, errno_text(err)});
    }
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
        ssize_t n = ::read(fd.get(), data.data() + used, data.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            wipe(data);
            return std::unexpected(ReadFailure{false, errno_text(errno)});
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    data.resize(used);  // shrinking keeps the storage; the tail was never written
    return data;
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
    const auto temporary = temporary_path_for(target);
    {
        Fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        if (!fd.ok()) return std::unexpected(IoError{errno_text(errno)});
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
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        int err = errno;
        (void)::unlink(temporary.c_str());
        return std::unexpected(IoError{errno_text(err)});
    }
    sync_parent_dir(target);
    return {};
}

}  // namespace platform
