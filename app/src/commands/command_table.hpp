#pragma once
// The table of the pages' commands, as the web-view shell looks them up.

#include <string_view>

#include "app/src/webview2/ipc.hpp"

namespace app {

// Null for a name that is not in the table (compared exactly).
const CommandEntry* find_command(std::string_view name);

}  // namespace app
