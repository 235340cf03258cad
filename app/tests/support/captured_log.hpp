/*
 * Replaces the command log writer while an object lives and puts the previous one back afterwards,
 * so nested captures must end in reverse order. One lock guards the lines, and readers get copies.
 */
#pragma once
// Collects the command log lines written during one test as "LEVEL message".

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/src/commands/command_log.hpp"

namespace testsupport_app {

class CapturedLog {
public:
    CapturedLog()
    {
        m_previous = app::set_command_log_writer([this](app::LogLevel level, std::string_view message) {
            std::lock_guard guard(m_lock);
            // Every level other than Info is labelled ERROR.
            m_lines.push_back(std::string(level == app::LogLevel::Info ? "INFO " : "ERROR ") + std::string(message));
        });
    }
    ~CapturedLog() { app::set_command_log_writer(std::move(m_previous)); }
    // The installed writer holds `this`, so the object must stay where it was built.
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    std::vector<std::string> lines() const
    {
        std::lock_guard guard(m_lock);
        return m_lines;
    }
    std::string all_text() const
    {
        std::string out;
        // lines() takes the lock itself; holding it here as well would deadlock.
        for (const auto& line : lines()) out += line + "\n";
        return out;
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_lines;
    app::LogWriter m_previous;
};

}  // namespace testsupport_app
