#include "tools/regtest_node/testing/regtest_testing.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "chain_protocol/src/value/txid.hpp"
#include "platform/src/files.hpp"
#include "platform/src/random.hpp"

extern char** environ;

namespace regtest::testing {

namespace {

std::filesystem::path fresh_scratch_folder()
{
    std::array<std::uint8_t, 8> r{};
    platform::random_bytes(r);
    auto dir = std::filesystem::temp_directory_path() / ("vorlane-regtest-" + chain::to_hex(r));
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    return dir;
}

void remove_folder(const std::optional<std::filesystem::path>& dir)
{
    if (!dir) return;
    std::error_code ignored;
    std::filesystem::remove_all(*dir, ignored);
}

}  // namespace

std::filesystem::path test_spend_params_file() { return VORLANE_TEST_SPEND_PARAMS; }

std::filesystem::path output_params_file()
{
    if (const char* dir = std::getenv("VORLANE_TESTDATA"); dir && *dir)
        return std::filesystem::path(dir) / "sapling-params" / "sapling-output.params";
    return std::filesystem::path(VORLANE_TESTDATA_DIR) / "sapling-params" / "sapling-output.params";
}

const protocol::sapling_builder::ProvingParameters& test_proving_parameters()
{
    static std::once_flag once;
    static protocol::sapling_builder::ProvingParameters params;
    std::call_once(once, [] {
        auto spend = platform::read_whole_file(test_spend_params_file());
        auto output = platform::read_whole_file(output_params_file());
        if (!spend || !output) std::abort();  // the build makes the one, the test data holds the other
        auto read = protocol::sapling_builder::read_proving_parameters(*spend, *output,
                                                                     &protocol::parallel::ThreadPool::global());
        if (!read) std::abort();
        params = std::move(*read);
    });
    return params;
}

TestNode::~TestNode()
{
    if (m_node) m_node->stop();
    m_node.reset();
    remove_folder(m_scratch);
}

Outcome<nlohmann::json> TestNode::call(const std::string& method, const nlohmann::json& params)
{
    return m_node->methods().call(method, params);
}

std::expected<std::unique_ptr<TestNode>, std::string> start_node(const StartOptions& options)
{
    std::unique_ptr<TestNode> test(new TestNode);
    NodeOptions o;
    o.output_params = output_params_file();
    if (options.spend_key) o.spend_params = test_spend_params_file();
    if (options.cookie) {
        test->m_scratch = fresh_scratch_folder();
        o.cookie_file = *test->m_scratch / ".cookie";
    }
    o.data_dir = options.data_dir;
    if (options.mine_every) o.mine_every = *options.mine_every;
    auto node = Node::start(std::move(o));
    if (!node) return std::unexpected(node.error());
    test->m_node = std::move(*node);
    return test;
}

ChildNode::~ChildNode()
{
    stop();
    remove_folder(m_scratch);
}

int ChildNode::stop()
{
    if (m_pid <= 0) return -1;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
    return status;
}

std::expected<std::unique_ptr<ChildNode>, std::string> start_child_node(const StartOptions& options)
{
    std::unique_ptr<ChildNode> child(new ChildNode);
    std::vector<std::string> args{VORLANE_REGTEST_NODE_EXE, "--port", "0", "--output-params",
                                  output_params_file().string()};
    if (options.spend_key) {
        args.push_back("--spend-params");
        args.push_back(test_spend_params_file().string());
    }
    if (options.cookie) {
        child->m_scratch = fresh_scratch_folder();
        child->m_cookie = *child->m_scratch / ".cookie";
        args.push_back("--cookie-file");
        args.push_back(child->m_cookie->string());
    }
    if (options.data_dir) {
        args.push_back("--data-dir");
        args.push_back(options.data_dir->string());
    }
    if (options.mine_every) {
        args.push_back("--mine-every");
        args.push_back(std::to_string(options.mine_every->count()));
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return std::unexpected("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return std::unexpected("cannot start " + args[0]);
    }
    child->m_pid = pid;

    // The first line is "listening on 127.0.0.1:P"; wait up to 30 s for it.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buf[256];
        const ssize_t n = ::read(out[0], buf, sizeof(buf));
        if (n <= 0) break;
        line.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    const std::string prefix = "listening on 127.0.0.1:";
    if (!line.starts_with(prefix)) return std::unexpected("the node did not start: " + line);
    child->m_port = static_cast<std::uint16_t>(std::stoul(line.substr(prefix.size())));
    return child;
}

}  // namespace regtest::testing
