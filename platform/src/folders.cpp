/*
 * Works out the user's data, cache and configuration folders from environment variables, and the
 * program's own folder from procfs. The three XDG functions differ only in the variable and the
 * fallback they hand to xdg_dir, which asks home_dir only when the variable gives no absolute
 * path. Nothing is created or checked for existence here, and the environment is read anew on each
 * call.
 */
#include "platform/src/folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace platform {

namespace {

std::optional<std::filesystem::path> home_dir()
{
    if (auto home = folder_from_env("HOME")) return home;
    // getpwuid returns a pointer to storage that a later call may overwrite, so the text is copied
    // into a path at once.
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return std::filesystem::path(pw->pw_dir);
    return std::nullopt;
}

// XDG rules: the variable counts only when it holds an absolute path.
std::optional<std::filesystem::path> xdg_dir(const char* variable, const char* fallback_under_home)
{
    if (auto p = folder_from_env(variable); p && p->is_absolute()) return p;
    if (auto home = home_dir()) return *home / fallback_under_home;
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> folder_from_env(const char* variable)
{
    const char* value = std::getenv(variable);
    if (!value || !*value) return std::nullopt;
    return std::filesystem::path(value);
}

std::optional<std::filesystem::path> roaming_app_data_dir()
{
    return xdg_dir("XDG_DATA_HOME", ".local/share");
}

std::optional<std::filesystem::path> local_app_data_dir()
{
    return xdg_dir("XDG_CACHE_HOME", ".cache");
}

std::optional<std::filesystem::path> config_dir()
{
    return xdg_dir("XDG_CONFIG_HOME", ".config");
}

std::optional<std::filesystem::path> executable_dir()
{
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return std::nullopt;
    return exe.parent_path();
}

}  // namespace platform
