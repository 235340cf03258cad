// vorlane-regtest-node: a local regression-test node of this chain for tests
// and demonstrations. It serves JSON-RPC on 127.0.0.1, validates what it is
// sent as a node would, and mines on request.
//
//   vorlane-regtest-node --port P [--cookie-file F] [--data-dir D]
//                        [--mine-every SECONDS] [--output-params FILE]
//                        [--spend-params FILE]
//
// --port 0 picks a free port. It prints "listening on 127.0.0.1:P" once it
// serves, and stops on SIGINT or SIGTERM.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/regtest_node/src/node.hpp"

namespace {

int usage()
{
    std::fprintf(stderr,
                 "usage: vorlane-regtest-node --port P [--cookie-file F] [--data-dir D] [--mine-every SECONDS]\n"
                 "                            [--output-params FILE] [--spend-params FILE]\n");
    return 2;
}

bool read_number(const char* text, unsigned long long max, unsigned long long& out)
{
    if (!text || !*text) return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (errno || *end || v > max || text[0] == '-') return false;
    out = v;
    return true;
}

std::filesystem::path default_output_params()
{
    if (const char* dir = std::getenv("VORLANE_TESTDATA"); dir && *dir)
        return std::filesystem::path(dir) / "sapling-params" / "sapling-output.params";
    return VORLANE_DEFAULT_OUTPUT_PARAMS;
}

}  // namespace

int main(int argc, char** argv)
{
    regtest::NodeOptions options;
    options.output_params = default_output_params();
    bool have_port = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!value) return usage();
        ++i;
        unsigned long long n = 0;
        if (arg == "--port") {
            if (!read_number(value, 65535, n)) return usage();
            options.port = static_cast<std::uint16_t>(n);
            have_port = true;
        } else if (arg == "--cookie-file") {
            options.cookie_file = value;
        } else if (arg == "--data-dir") {
            options.data_dir = value;
        } else if (arg == "--mine-every") {
            if (!read_number(value, 86400, n) || n == 0) return usage();
            options.mine_every = std::chrono::seconds(n);
        } else if (arg == "--output-params") {
            options.output_params = value;
        } else if (arg == "--spend-params") {
            options.spend_params = value;
        } else {
            return usage();
        }
    }
    if (!have_port) return usage();

    // The signals are waited for, not handled.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    auto node = regtest::Node::start(std::move(options));
    if (!node) {
        std::fprintf(stderr, "vorlane-regtest-node: %s\n", node.error().c_str());
        return 1;
    }
    std::printf("listening on 127.0.0.1:%u\n", static_cast<unsigned>((*node)->port()));
    std::fflush(stdout);

    int received = 0;
    sigwait(&signals, &received);
    (*node)->stop();
    return 0;
}
