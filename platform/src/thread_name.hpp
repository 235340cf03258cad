#pragma once
// Names of the program's threads, as its panic lines give them.

#include <string>

namespace platform {

// Names the calling thread (also for the system's tools, cut to 15 bytes).
void set_current_thread_name(const std::string& name);

// The name given with set_current_thread_name; "main" for the process's
// main thread and "unnamed" for any other thread without one.
std::string current_thread_name();

}  // namespace platform
