#pragma once
// The modal error box of start-up failures: error icon, one OK button, kept
// above other windows; waits until the user closes it. Without a display the
// text goes to the standard error stream instead.

#include <string>

namespace app {

void fatal_message_box(const std::string& title, const std::string& message);

}  // namespace app
