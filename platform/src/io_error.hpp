#pragma once
// The failure of an operating-system service, as the system's own text.

#include <string>

namespace platform {

struct IoError {
    std::string message;
};

// The system's text for an errno value ("No such file or directory").
std::string errno_text(int error_number);

}  // namespace platform
