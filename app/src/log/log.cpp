/*
 * Appends timestamped lines to a size-limited log file that only its owner can read. write_log
 * finds the folder once per process and hands over to append_log_line, which formats the line,
 * prepares the folder, moves a full file aside, and then opens, checks and writes. Each call opens
 * and closes the file itself, so no descriptor is shared between threads. Any failure drops the
 * line silently, and callers get no result to check.
 */
#include "app/src/log/log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "platform/src/folders.hpp"
#include "platform/src/process.hpp"

namespace app {

namespace {

// Days since 1970-01-01 to the proleptic Gregorian date.
void civil_from_days(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day)
{
    // Shifts day 0 to 0000-03-01. Counting years from March puts the leap day last, so month
    // lengths follow one formula.
    days += 719468;
    // An era is 400 years, or 146097 days. The adjustment makes the division round down for
    // negative days too.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March = 0. For 1970-01-01, doy is 306 and mp is 10, which gives day 1 and
    // month 1; January and February then add one to the year.
    const unsigned mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
}

// Carries on after a short write and retries when a signal interrupts; on any other failure the
// rest of the bytes is dropped.
void write_all(int fd, std::string_view bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// The log may name what the user tried to do with their money: only the
// user may read it. An existing folder or file with wider rights (one that
// an older version made) loses the rights of others.
constexpr mode_t OWNER_ONLY_FOLDER = 0700;
constexpr mode_t OWNER_ONLY_FILE = 0600;
constexpr mode_t OTHERS_RIGHTS = 077;

// Clears only the group and other bits, so 0755 becomes 0700 and 0644 becomes 0600. A symbolic
// link is left alone, because chmod would change its target.
void keep_to_owner(const std::filesystem::path& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode) && (st.st_mode & OTHERS_RIGHTS) != 0)
        (void)::chmod(path.c_str(), st.st_mode & 07777 & ~OTHERS_RIGHTS);
}

bool make_owner_only_folder(const std::filesystem::path& dir)
{
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) {
        // Parents get the default rights; only the last folder is created as 0700.
        if (dir.has_parent_path()) std::filesystem::create_directories(dir.parent_path(), ec);
        // EEXIST is accepted because another thread or process may have created the folder since
        // the check. The final is_directory call still rejects a plain file of that name.
        if (::mkdir(dir.c_str(), OWNER_ONLY_FOLDER) != 0 && errno != EEXIST) return false;
    }
    keep_to_owner(dir);
    return std::filesystem::is_directory(dir, ec);
}

}  // namespace

std::optional<std::filesystem::path> resolve_logs_dir()
{
    if (auto dir = platform::folder_from_env("VORLANE_GUI_CONFIG_DIR")) return *dir / "logs";
    if (auto roaming = platform::roaming_app_data_dir()) return *roaming / "vorlane-wallet" / "logs";
    return std::nullopt;
}

const std::optional<std::filesystem::path>& logs_dir()
{
    // Initialisation of a function's static is thread-safe, so the first log calls may come from
    // several threads. Later changes to the environment have no effect.
    static const std::optional<std::filesystem::path> dir = resolve_logs_dir();
    return dir;
}

std::string log_location_text()
{
    if (const auto& dir = logs_dir()) return (*dir / LOG_FILE_NAME).string();
    return "the wallet's logs folder";
}

std::string utc_timestamp(std::uint64_t unix_seconds)
{
    std::int64_t year = 0;
    unsigned month = 0, day = 0;
    civil_from_days(static_cast<std::int64_t>(unix_seconds / 86400), year, month, day);
    // For example, 90061 is day 1 plus 3661 seconds, giving 1970-01-02T01:01:01Z.
    const std::uint64_t second_of_day = unix_seconds % 86400;
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02u:%02u:%02uZ", static_cast<long long>(year), month, day,
                  static_cast<unsigned>(second_of_day / 3600), static_cast<unsigned>(second_of_day / 60 % 60),
                  static_cast<unsigned>(second_of_day % 60));
    return text;
}

// Keeps one event on one line, so text inside a message can't start a line of its own. A CR LF
// pair yields the separator twice.
std::string one_line(std::string_view message)
{
    std::string out;
    out.reserve(message.size());
    for (char c : message) {
        if (c == '\r' || c == '\n') out += " | ";
        else out += c;
    }
    return out;
}

std::string log_line(std::uint64_t unix_seconds, LogLevel level, std::string_view message)
{
    std::string line = utc_timestamp(unix_seconds);
    line += level == LogLevel::Info ? " INFO " : " ERROR ";
    line += one_line(message);
    line += '\n';
    return line;
}

void append_log_line(const std::filesystem::path& dir, LogLevel level, std::string_view message,
                     std::uint64_t unix_seconds)
{
    const std::string line = log_line(unix_seconds, level, message);
    if (!make_owner_only_folder(dir)) return;
    const std::filesystem::path file = dir / LOG_FILE_NAME;
    const std::filesystem::path backup = dir / LOG_BACKUP_NAME;
    struct stat st {};
    // The size is tested before writing, so a file may pass the limit by its last line. The rename
    // replaces an earlier backup, which leaves at most one.
    if (::stat(file.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) >= LOG_SIZE_LIMIT)
        (void)::rename(file.c_str(), backup.c_str());
    // A renamed file keeps its old rights, so the backup is narrowed as well.
    keep_to_owner(backup);
    // Opened without waiting, and written only when it is a regular file: a
    // named pipe in its place would hold the caller (the start) for ever.
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, OWNER_ONLY_FILE);
    if (fd < 0) return;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return;
    }
    // The mode given to open applies only when it creates the file; an existing one is narrowed
    // through the descriptor.
    if ((st.st_mode & OTHERS_RIGHTS) != 0) (void)::fchmod(fd, st.st_mode & 07777 & ~OTHERS_RIGHTS);
    write_all(fd, line);
    ::close(fd);
}

void write_log(LogLevel level, std::string_view message)
{
    const auto& dir = logs_dir();
    if (!dir) return;
    append_log_line(*dir, level, message, platform::unix_seconds_now());
}

}  // namespace app
