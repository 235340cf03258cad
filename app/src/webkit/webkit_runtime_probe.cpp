/*
 * Finds out at start-up whether the WebKitGTK runtime can be used and words the result for the log
 * and the message boxes. probe_webkit_runtime tries the load first and searches the library
 * folders only after a failure, which tells an absent library from one that is present but does
 * not load. The diagnostics read the process-wide runtime table, so they describe the load only
 * when built after it.
 */
#include "app/src/webkit/webkit_runtime_probe.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "app/src/webkit/webkit_runtime.hpp"
#include "platform/src/text.hpp"

namespace app {

namespace {

// The folders the system's loader searches by default.
const char* const SYSTEM_LIBRARY_FOLDERS[] = {VORLANE_SYSTEM_LIBDIR, "/usr/lib", "/usr/local/lib", "/lib"};

const char* const DIAGNOSTIC_VARIABLES[] = {"WEBKIT_DISABLE_COMPOSITING_MODE",
                                            "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"};

}  // namespace

RuntimeProbe probe_webkit_runtime()
{
    RuntimeProbe probe;
    std::string failure;
    if (load_webkit_runtime(failure)) {
        probe.outcome = RuntimeProbe::Outcome::Found;
        probe.version = webkit_runtime().version;
        return probe;
    }
    probe.failure = "WebKitGTK error: " + failure;
    if (auto installed = installed_webkit_runtime()) {
        probe.outcome = RuntimeProbe::Outcome::QueryFailedButInstalled;
        probe.installed = *installed;
    } else {
        probe.outcome = RuntimeProbe::Outcome::QueryFailed;
    }
    return probe;
}

std::optional<std::string> installed_webkit_runtime()
{
    for (const char* folder : SYSTEM_LIBRARY_FOLDERS) {
        std::error_code ec;
        const auto path = std::filesystem::path(folder) / WEBKIT_RUNTIME_LIBRARY;
        // exists follows symbolic links, so a link to a removed file counts as absent. With the
        // error code, a folder that cannot be read is passed over instead of throwing.
        if (!std::filesystem::exists(path, ec)) continue;
        // Resolves the link to the real file, whose name usually tells more than the soname. If
        // that fails, the path as found is reported.
        const auto real = std::filesystem::canonical(path, ec);
        return platform::utf8_lossy(ec ? path.native() : real.native());
    }
    return std::nullopt;
}

std::string runtime_diagnostics() { return runtime_diagnostics(webkit_runtime()); }

std::string runtime_diagnostics(const WebKitRuntime& runtime)
{
    std::string line = "library: ";
    if (runtime.library_path.empty()) line += "not loaded";
    else line += platform::utf8_lossy(runtime.library_path);
    // A missing function is named only for a library that was opened, giving for example "library:
    // <path> without jsc_value_to_string".
    if (!runtime.library_path.empty() && !runtime.missing_function.empty())
        line += " without " + runtime.missing_function;
    const auto installed = installed_webkit_runtime();
    line += "; installed runtime: " + installed.value_or("none");
    for (const char* name : DIAGNOSTIC_VARIABLES) {
        // A variable that is set but empty still appears, as "NAME=".
        if (const char* value = std::getenv(name)) line += "; " + std::string(name) + "=" + platform::utf8_lossy(value);
    }
    return line;
}

std::string runtime_log_line(const RuntimeProbe& probe, const std::string& diagnostics)
{
    switch (probe.outcome) {
    case RuntimeProbe::Outcome::Found: return "WebKitGTK runtime " + probe.version + "; " + diagnostics;
    case RuntimeProbe::Outcome::QueryFailed:
        return "WebKitGTK runtime query failed (" + probe.failure + ") and no runtime is installed; " + diagnostics;
    case RuntimeProbe::Outcome::QueryFailedButInstalled:
        return "WebKitGTK runtime query failed (" + probe.failure + ") although " + probe.installed +
               " is installed; " + diagnostics;
    }
    // Reached only by a value outside the three outcomes; the diagnostics are then logged alone.
    return diagnostics;
}

std::string runtime_missing_message()
{
    return "Vorlane Wallet needs the WebKitGTK 4.1 web engine, which is not installed on this computer.\n"
           "\n"
           "Install the \"libwebkit2gtk-4.1-0\" package (x86_64) from\n"
           "https://webkitgtk.org/ or your system's package manager,\n"
           "then start the wallet again.";
}

std::string runtime_unusable_message(const std::string& installed, const std::string& failure,
                                     const std::string& log_location)
{
    return "The WebKitGTK 4.1 web engine " + installed + " is installed, but Vorlane Wallet could not use it:\n\n" +
           failure +
           "\n\nMake sure the libwebkit2gtk-4.1-0 package and the libraries it needs are installed completely "
           "(reinstall it with your system's package manager), then try again. Details are in " +
           log_location;
}

}  // namespace app
