#pragma once
// Shortening of long identifiers in the command log lines.

#include <string>
#include <string_view>

namespace app {

// Each space-separated piece whose core (the piece without its leading and
// trailing characters that are not ASCII letters or digits) is longer than
// 24 bytes and made only of ASCII letters and digits has that core cut to
// its first 6 characters and "…". Everything else stays as it is.
std::string redact_for_log(std::string_view text);

}  // namespace app
