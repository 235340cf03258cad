#pragma once

#include <cstdint>

namespace platform {

std::uint32_t process_id() noexcept;

// False only when no process with that id exists (one of another user
// counts as running).
bool process_exists(std::uint32_t id) noexcept;

// Whole seconds since 1970-01-01T00:00:00Z from the precise system clock;
// 0 when the clock reads earlier than that.
std::uint64_t unix_seconds_now() noexcept;

// The machine's installed physical memory in bytes; 0 when unknown.
std::uint64_t physical_memory_bytes() noexcept;

}  // namespace platform
