#pragma once
// Child processes for the window tests: a virtual X server and the program
// under test, each with a time limit on every wait, killed when the test
// ends without them.

#include <fcntl.h>
#include <sys/prctl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace app_tests {

using namespace std::chrono_literals;

// The environment of this process with changes: a value sets, none removes.
inline std::vector<std::string> environment_with(const std::map<std::string, std::optional<std::string>>& changes)
{
    std::vector<std::string> env;
    for (char** e = ::environ; *e; ++e) {
        std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        if (!changes.contains(name)) env.push_back(entry);
    }
    for (const auto& [name, value] : changes)
        if (value) env.push_back(name + "=" + *value);
    return env;
}

class Child {
public:
    // Starts `argv` with `env`; its standard output is kept for read_line,
    // its standard error goes to `error_file` (appended). The child dies
    // with the test process.
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
          const std::string& error_file = "/dev/null")
    {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::dup2(out[1], STDOUT_FILENO);
            const int err = ::open(error_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            if (err >= 0) ::dup2(err, STDERR_FILENO);
            std::vector<char*> args;
            for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            std::vector<char*> envp;
            for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
            envp.push_back(nullptr);
            ::execve(args[0], args.data(), envp.data());
            ::_exit(127);
        }
        ::close(out[1]);
        m_out = out[0];
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child()
    {
        if (m_pid > 0 && !m_status) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0) ::close(m_out);
    }

    bool started() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }

    // The exit code once the process ended within the limit; -signal when a
    // signal ended it; none on time-out.
    std::optional<int> wait_exit(std::chrono::milliseconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!m_status) {
            int status = 0;
            const pid_t got = ::waitpid(m_pid, &status, WNOHANG);
            if (got == m_pid) {
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
                break;
            }
            if (std::chrono::steady_clock::now() >= end) return std::nullopt;
            std::this_thread::sleep_for(50ms);
        }
        return m_status;
    }

    // The next line of the standard output, without its line feed; none on
    // time-out or at the end of the output.
    std::optional<std::string> read_line(std::chrono::milliseconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (const auto nl = m_buffer.find('\n'); nl != std::string::npos) {
                std::string line = m_buffer.substr(0, nl);
                m_buffer.erase(0, nl + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{m_out, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[4096];
            const ssize_t n = ::read(m_out, chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            m_buffer.append(chunk, static_cast<std::size_t>(n));
        }
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_buffer;
    std::optional<int> m_status;
};

// A virtual X server with one 1920x1080 screen, on a free display number.
class VirtualDisplay {
public:
    VirtualDisplay()
    {
        for (const char* candidate : {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb"})
            if (::access(candidate, X_OK) == 0) m_program = candidate;
        if (m_program.empty()) return;
        m_server.emplace(std::vector<std::string>{m_program, "-displayfd", "1", "-screen", "0", "1920x1080x24",
                                                  "-nolisten", "tcp", "-noreset"},
                         environment_with({}));
        if (auto number = m_server->read_line(15s)) m_name = ":" + *number;
    }

    bool ready() const { return !m_name.empty(); }
    const std::string& name() const { return m_name; }  // ":N"

private:
    std::string m_program;
    std::optional<Child> m_server;
    std::string m_name;
};

}  // namespace app_tests
