#pragma once
// The system's cryptographically secure random source.

#include <cstdint>
#include <span>

namespace platform {

void random_bytes(std::span<std::uint8_t> out) noexcept;

}  // namespace platform
