#pragma once
// Waiting in a test for what another thread brings about, with a limit far
// beyond what any step takes, reached only when a step hangs.

#include <chrono>
#include <functional>
#include <thread>

namespace testsupport_app {

inline constexpr std::chrono::seconds STEP_LIMIT{60};

// Whether `holds` became true within STEP_LIMIT; it is asked every 5 ms.
inline bool eventually(const std::function<bool()>& holds)
{
    const auto deadline = std::chrono::steady_clock::now() + STEP_LIMIT;
    while (!holds()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace testsupport_app
