#pragma once
// Per-user application-data folders. On Linux the roaming folder is
// $XDG_DATA_HOME (default ~/.local/share), the local one $XDG_CACHE_HOME
// (default ~/.cache) and the configuration folder $XDG_CONFIG_HOME (default
// ~/.config).

#include <filesystem>
#include <optional>

namespace platform {

// The folder an environment variable names: none when the variable is unset
// or empty. An empty value names no folder (as a path it would be the
// working directory, and every write there fails), so it counts as unset.
std::optional<std::filesystem::path> folder_from_env(const char* variable);

// None when neither the variable nor a home folder is known.
std::optional<std::filesystem::path> roaming_app_data_dir();
std::optional<std::filesystem::path> local_app_data_dir();
std::optional<std::filesystem::path> config_dir();

// The folder of the running program's executable, when it can be found.
std::optional<std::filesystem::path> executable_dir();

}  // namespace platform
