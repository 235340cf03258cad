#pragma once
// Runs a piece of a test that might block for ever (opening a named pipe,
// reading one) in a forked child with a time limit, so that the test fails
// instead of hanging the run.

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

namespace testsupport {

// The text `body` returned in a forked child, or none when the child did not
// answer within `limit` (it is killed then) or ended without answering. The
// child runs `body` alone and ends without running the test's exit code, so
// `body` reports through its text, never through the test's assertions.
template <class Body>
std::optional<std::string> answer_from_child(Body body, std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    int channel[2];
    if (::pipe(channel) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(channel[0]);
        ::close(channel[1]);
        return std::nullopt;
    }
    if (pid == 0) {
        ::close(channel[0]);
        const std::string text = body();
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::write(channel[1], text.data() + done, text.size() - done);
            if (n <= 0) ::_exit(2);
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string text;
    bool ended = false;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!ended) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{channel[0], POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char chunk[4096];
        const ssize_t n = ::read(channel[0], chunk, sizeof chunk);
        if (n <= 0) ended = true;
        else text.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(channel[0]);
    if (!ended) ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return text;
}

}  // namespace testsupport
