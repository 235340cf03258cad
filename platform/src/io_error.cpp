#include "platform/src/io_error.hpp"

#include <cstring>

namespace platform {

std::string errno_text(int error_number)
{
    char buffer[256];
    // GNU strerror_r returns the text, which may or may not live in buffer.
    const char* text = strerror_r(error_number, buffer, sizeof buffer);
    return std::string(text) + " (os error " + std::to_string(error_number) + ")";
}

}  // namespace platform
