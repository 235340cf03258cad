// Hostile node answers of the largest size the client reads (256 MiB), end to
// end: HTTP, the checked reading of the answer and the typed reader of the
// method. Each run happens in a process of its own so that its peak resident
// memory can be told apart: "peak_per_answer" is that peak divided by the
// answer's size, "seconds" the time until the error. The label is the error.
//
// Shapes: 0 = {"result":[0,0,…]} asked as the mempool, 1 = {"result":[[[…]]]}
// nested all the way, 2 = {"result":["0123456789abcdef",…]} asked as the
// mempool.

#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/test_node/test_node.hpp"
#include "wallet/src/rpc/methods.hpp"
#include "wallet/tests/input/rpc/hostile_answers.hpp"

namespace {

struct Outcome {
    long peak_kib = 0;
    double seconds = 0;
    char text[160] = {};
};

std::string answer_of_shape(int shape, std::size_t size)
{
    switch (shape) {
    case 0: return wallet::hostile::huge_array_answer(size);
    case 1: {
        const std::size_t depth = (size - 12) / 2;
        return wallet::hostile::deep_nesting_answer(depth);
    }
    default: return wallet::hostile::huge_array_answer(size, R"("0123456789abcdef")");
    }
}

// Serves the answer from a process of its own; gives its id and port.
std::pair<pid_t, std::uint16_t> start_server(int shape, std::size_t size)
{
    int ports[2];
    if (pipe(ports) != 0) return {-1, 0};
    const pid_t pid = fork();
    if (pid == 0) {
        close(ports[0]);
        testnode::TestNode node;
        node.push_reply(testnode::HttpReply::text(200, answer_of_shape(shape, size)));
        const std::uint16_t port = node.port();
        (void)!write(ports[1], &port, sizeof port);
        for (;;) pause();
    }
    close(ports[1]);
    std::uint16_t port = 0;
    (void)!read(ports[0], &port, sizeof port);
    close(ports[0]);
    return {pid, port};
}

// Asks the mempool in a process of its own and reports what that cost.
Outcome ask_in_child(std::uint16_t port)
{
    int results[2];
    Outcome out;
    if (pipe(results) != 0) return out;
    const pid_t pid = fork();
    if (pid == 0) {
        close(results[0]);
        Outcome mine;
        wallet::RpcConfig config;
        config.url = "http://127.0.0.1:" + std::to_string(port);
        config.mode = wallet::RpcMode::Custom;
        config.timeout_secs = 60;
        const auto start = std::chrono::steady_clock::now();
        auto client = wallet::RpcClient::create(config);
        auto answer = wallet::get_raw_mempool(*client);
        mine.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const std::string text = answer ? "no error" : answer.error().text();
        std::snprintf(mine.text, sizeof mine.text, "%s", text.c_str());
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        mine.peak_kib = usage.ru_maxrss;
        (void)!write(results[1], &mine, sizeof mine);
        _exit(0);
    }
    close(results[1]);
    (void)!read(results[0], &out, sizeof out);
    close(results[0]);
    waitpid(pid, nullptr, 0);
    return out;
}

void BM_HostileAnswerAtTheCap(benchmark::State& state)
{
    const int shape = static_cast<int>(state.range(0));
    const std::size_t size = wallet::MAX_ANSWER_BYTES - 64;
    Outcome outcome;
    for (auto _ : state) {
        state.PauseTiming();
        auto [server, port] = start_server(shape, size);
        state.ResumeTiming();
        outcome = ask_in_child(port);
        state.PauseTiming();
        kill(server, SIGKILL);
        waitpid(server, nullptr, 0);
        state.ResumeTiming();
    }
    const double answer_bytes = static_cast<double>(size);
    state.counters["answer_MiB"] = answer_bytes / (1 << 20);
    state.counters["peak_rss_MiB"] = static_cast<double>(outcome.peak_kib) / 1024;
    state.counters["peak_per_answer"] = static_cast<double>(outcome.peak_kib) * 1024 / answer_bytes;
    state.counters["seconds"] = outcome.seconds;
    state.SetLabel(outcome.text);
}
BENCHMARK(BM_HostileAnswerAtTheCap)->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
