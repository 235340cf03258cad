#pragma once
// The application's log "gui.log": one line per event, written at once, from
// any thread. Failures to log are ignored.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace app {

enum class LogLevel { Info, Error };

inline constexpr std::string_view LOG_FILE_NAME = "gui.log";
inline constexpr std::string_view LOG_BACKUP_NAME = "gui.log.1";
inline constexpr std::uint64_t LOG_SIZE_LIMIT = 1048576;

// $VORLANE_GUI_CONFIG_DIR/logs (unless unset or empty), else <roaming app data>/vorlane-wallet/logs,
// else none (logging off). Reads the environment on every call.
std::optional<std::filesystem::path> resolve_logs_dir();

// The logs folder of this process: resolved once, on first use.
const std::optional<std::filesystem::path>& logs_dir();

// Where the message boxes say the details are: the log file's path, or
// "the wallet's logs folder" when logging is off.
std::string log_location_text();

// "YYYY-MM-DDTHH:MM:SSZ" for whole seconds since 1970-01-01 UTC.
std::string utc_timestamp(std::uint64_t unix_seconds);

// Every carriage return and line feed replaced by " | ".
std::string one_line(std::string_view message);

// The complete line, line feed included.
std::string log_line(std::uint64_t unix_seconds, LogLevel level, std::string_view message);

// Appends one line to <dir>/gui.log, first moving a file of 1 MiB or more to
// gui.log.1. Creates the folder. The folder and both files are the owner's
// alone (0700 and 0600; wider rights found are narrowed). Ignores every
// failure.
void append_log_line(const std::filesystem::path& dir, LogLevel level, std::string_view message,
                     std::uint64_t unix_seconds);

// Writes one line to this process's log (nothing when logging is off).
void write_log(LogLevel level, std::string_view message);

}  // namespace app
