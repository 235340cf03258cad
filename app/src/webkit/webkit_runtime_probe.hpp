#pragma once
// The start-up check of the WebKitGTK runtime, with its three outcomes, the
// diagnostics line of the log and the texts of the two message boxes.

#include <optional>
#include <string>

#include "app/src/webkit/webkit_runtime.hpp"

namespace app {

struct RuntimeProbe {
    enum class Outcome { Found, QueryFailed, QueryFailedButInstalled };
    Outcome outcome = Outcome::Found;
    std::string version;    // Found: the runtime's version ("2.50.6")
    std::string failure;    // the failed load: "WebKitGTK error: " and the loader's text
    std::string installed;  // QueryFailedButInstalled: the runtime's file in the system's folders
};

// Loads the runtime; on failure looks for it in the system's library folders.
RuntimeProbe probe_webkit_runtime();

// The runtime library's file in the system's library folders, or none.
std::optional<std::string> installed_webkit_runtime();

// "library: <path>|<path> without <function>|not loaded; installed runtime:
// <path>|none", then "NAME=value" for WEBKIT_DISABLE_COMPOSITING_MODE and
// WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS when set; joined by "; ". Of
// this process's runtime unless another load is given.
std::string runtime_diagnostics();
std::string runtime_diagnostics(const WebKitRuntime& runtime);

// The log line of each outcome.
std::string runtime_log_line(const RuntimeProbe& probe, const std::string& diagnostics);

// The message box for a missing runtime.
std::string runtime_missing_message();

// The message box for a runtime that is installed but cannot be used.
std::string runtime_unusable_message(const std::string& installed, const std::string& failure,
                                     const std::string& log_location);

}  // namespace app
