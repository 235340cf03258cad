// The real program and the shell under a virtual X display: the window, the
// pages served through the scheme under their policy, the bridge, the
// start-up message boxes of an unusable runtime and of the local chain's
// program on another network, the page's calls while a box is up, and the
// exit codes.

#include <algorithm>
#include <map>
#include <optional>
#include <ostream>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/tests/support/processes.hpp"
#include "app/tests/support/scratch.hpp"
#include "app/tests/support/x11_windows.hpp"

namespace {

using namespace std::chrono_literals;
using app_tests::Child;
using app_tests::XDisplay;

const std::string MAIN_TITLE = "Vorlane Wallet (testnet beta)";
const std::filesystem::path ARTEFACTS = APP_TEST_ARTEFACTS;

std::vector<std::string> log_lines(const std::filesystem::path& config_dir)
{
    std::vector<std::string> lines;
    std::ifstream in(config_dir / "logs" / "gui.log");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The text after "<timestamp> " of a log line.
std::string without_time(const std::string& line) { return line.size() > 21 ? line.substr(21) : line; }

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = app_tests::scratch_dir();
        m_config = m_dir / "config";
        // The web process's sandbox keeps sockets here: a short path, as
        // socket names are limited to 108 bytes.
        m_runtime = std::filesystem::temp_directory_path() / ("vwr-" + std::to_string(::getpid()));
        std::filesystem::remove_all(m_runtime);
        std::filesystem::create_directories(m_runtime);
        std::filesystem::permissions(m_runtime, std::filesystem::perms::owner_all);
    }
    void TearDown() override { std::filesystem::remove_all(m_runtime); }

    // The program's environment: its settings and every per-user folder in
    // the scratch folder, on the given display.
    std::vector<std::string> environment(const std::optional<std::string>& display,
                                         std::map<std::string, std::optional<std::string>> more = {})
    {
        more["DISPLAY"] = display;
        more["WAYLAND_DISPLAY"] = std::nullopt;
        more["VORLANE_GUI_CONFIG_DIR"] = m_config.string();
        more["XDG_CONFIG_HOME"] = (m_dir / "xdg-config").string();
        more["XDG_DATA_HOME"] = (m_dir / "xdg-data").string();
        more["XDG_CACHE_HOME"] = (m_dir / "xdg-cache").string();
        more["XDG_RUNTIME_DIR"] = m_runtime.string();
        more["DBUS_SESSION_BUS_ADDRESS"] = "disabled:";
        more["NO_AT_BRIDGE"] = "1";
        return app_tests::environment_with(more);
    }

    // Starts the virtual display and connects to it.
    void start_display()
    {
        m_display.emplace();
        ASSERT_TRUE(m_display->ready()) << "Xvfb did not start (scripts/setup installs it)";
        m_x.emplace(m_display->name());
        ASSERT_TRUE(m_x->open());
    }

    std::filesystem::path m_dir;
    std::filesystem::path m_config;
    std::filesystem::path m_runtime;
    std::optional<app_tests::VirtualDisplay> m_display;
    std::optional<XDisplay> m_x;
};

TEST_F(WindowTest, ProgramOpensItsWindowCentredAndExitsWithZeroWhenClosed)
{
    ASSERT_NO_FATAL_FAILURE(start_display());
    const auto& display = *m_display;
    XDisplay& x = *m_x;

    Child program({VORLANE_WALLET_PROGRAM}, environment(display.name()), (m_dir / "stderr.txt").string());
    ASSERT_TRUE(program.started());
    const auto window = x.wait_for_window(MAIN_TITLE, 30s);
    ASSERT_TRUE(window) << "no window titled " << MAIN_TITLE;
    EXPECT_EQ(window->width, 1280);
    EXPECT_EQ(window->height, 800);
    EXPECT_EQ(window->x, (1920 - 1280) / 2);
    EXPECT_EQ(window->y, (1080 - 800) / 2);
    EXPECT_EQ(window->min_width, 960);
    EXPECT_EQ(window->min_height, 640);
    EXPECT_EQ(window->icon_width, 32);
    EXPECT_EQ(window->icon_height, 32);

    // The start page has been drawn once the window shows more than one colour.
    std::size_t colours = 0;
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (colours < 2 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(500ms);
        colours = x.screenshot(*window, ARTEFACTS / "main-window.png");
    }
    EXPECT_GE(colours, 2u) << "the start page was not drawn";
    EXPECT_FALSE(program.wait_exit(0ms));

    x.request_close(*window);
    EXPECT_EQ(program.wait_exit(15s), 0);

    const auto lines = log_lines(m_config);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(without_time(lines[0]), "INFO start v0.2.1 (linux x86_64)");
    EXPECT_EQ(without_time(lines[1]).rfind("INFO WebKitGTK runtime 2.", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find("; library: /"), std::string::npos) << lines[1];
    EXPECT_EQ(without_time(lines[2]), "INFO settings folder overridden by VORLANE_GUI_CONFIG_DIR");
    // Start-up writes no settings file.
    EXPECT_FALSE(std::filesystem::exists(m_config / "gui-settings.json"));
}

// A named pipe as the settings file: the program starts on the defaults
// instead of waiting for ever in the settings load, and its window answers.
TEST_F(WindowTest, APipeAsTheSettingsFileDoesNotHoldTheStart)
{
    ASSERT_NO_FATAL_FAILURE(start_display());
    std::filesystem::create_directories(m_config);
    ASSERT_EQ(::mkfifo((m_config / "gui-settings.json").c_str(), 0600), 0);
    Child program({VORLANE_WALLET_PROGRAM}, environment(m_display->name()), (m_dir / "stderr.txt").string());
    ASSERT_TRUE(program.started());
    const auto window = m_x->wait_for_window(MAIN_TITLE, 30s);
    ASSERT_TRUE(window) << "no window titled " << MAIN_TITLE;
    m_x->request_close(*window);
    EXPECT_EQ(program.wait_exit(15s), 0) << "the window did not answer";
    // Start-up writes nothing: the pipe is still there.
    EXPECT_EQ(std::filesystem::symlink_status(m_config / "gui-settings.json").type(),
              std::filesystem::file_type::fifo);
}

TEST_F(WindowTest, PagesGetTheBridgeUnderTheirPolicy)
{
    ASSERT_NO_FATAL_FAILURE(start_display());
    const auto& display = *m_display;
    XDisplay& x = *m_x;

    Child shell({APP_SHELL_HARNESS}, environment(display.name()), (m_dir / "stderr.txt").string());
    ASSERT_TRUE(shell.started());
    std::optional<std::string> line;
    while ((line = shell.read_line(60s)) && line->rfind("REPORT ", 0) != 0) {
    }
    ASSERT_TRUE(line) << "the test page sent no report";
    const auto report = nlohmann::json::parse(line->substr(7));
    EXPECT_EQ(shell.read_line(5s), "STATE registered");

    EXPECT_EQ(report["href"], "vorlane://localhost/index.html");
    EXPECT_EQ(report["bridge"], "function");
    EXPECT_EQ(report["stateAtFirstCall"], nlohmann::json::parse(R"({"ok":true})"));
    EXPECT_EQ(report["echo"], nlohmann::json::parse(R"({"ok":{"a":[1,"x"],"s":"caf\u00e9"}})"));
    EXPECT_EQ(report["echoNoArgs"], nlohmann::json::parse(R"({"ok":{}})"));
    EXPECT_EQ(report["echoBlocking"], nlohmann::json::parse(R"({"ok":{"b":true}})"));
    EXPECT_EQ(report["unknown"], nlohmann::json::parse(R"({"err":"Command Unlock not found"})"));
    EXPECT_EQ(report["refused"], nlohmann::json::parse(R"({"err":"The node refused it."})"));
    EXPECT_EQ(report["panicked"], nlohmann::json::parse(R"({"err":"Internal error."})"));
    EXPECT_EQ(report["deep"], "invalid IPC message");
    EXPECT_EQ(report["prototypeFrozen"], true);
    EXPECT_EQ(report["prototypeUnchanged"], true);
    // The policy: the page's own style sheet applies, inline styles and
    // inline scripts do not, and nothing loads from another origin.
    EXPECT_EQ(report["ownSheet"], "31px");
    EXPECT_NE(report["inlineStyle"], "123px");
    EXPECT_NE(report["styleAttribute"], "77px");
    EXPECT_EQ(report["inlineScriptRan"], false);
    EXPECT_EQ(report["connect"], "blocked");
    const auto violations = report["violations"].get<std::vector<std::string>>();
    for (const char* expected : {"script-src-elem http://127.0.0.1:9/outside.js", "style-src-elem inline",
                                 "style-src-attr inline", "script-src-elem inline"})
        EXPECT_NE(std::find(violations.begin(), violations.end(), expected), violations.end()) << expected;

    // A page that sends the view elsewhere stays where it is.
    while ((line = shell.read_line(20s)) && line->rfind("REPORT ", 0) != 0) {
    }
    ASSERT_TRUE(line);
    EXPECT_EQ(nlohmann::json::parse(line->substr(7))["after"], "vorlane://localhost/index.html");

    // The failing command's panic line names its thread.
    const auto lines = log_lines(m_config);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return without_time(l).rfind("ERROR panic in thread 'ipc-blocking' at ", 0) == 0 &&
               l.ends_with(": test command exploded");
    }));

    const auto window = x.wait_for_window(MAIN_TITLE, 10s);
    ASSERT_TRUE(window);
    x.request_close(*window);
    EXPECT_EQ(shell.wait_exit(15s), 0);
}

// A setup step that runs the main loop (as a message box does) while the
// page is already calling: the shell has received the page's first call
// before the state exists. That call runs once the state is there, with it,
// and the page's further calls are answered as always.
TEST_F(WindowTest, ACallThatComesBeforeTheStateWaitsForIt)
{
    ASSERT_NO_FATAL_FAILURE(start_display());
    Child shell({APP_SHELL_HARNESS, "--setup-after-first-call"}, environment(m_display->name()),
                (m_dir / "stderr.txt").string());
    ASSERT_TRUE(shell.started());
    std::vector<std::string> lines;
    std::optional<std::string> line;
    while ((line = shell.read_line(60s)) && line->rfind("REPORT ", 0) != 0) lines.push_back(*line);
    ASSERT_TRUE(line) << "the test page sent no report; exit " << shell.wait_exit(0ms).value_or(999);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "SETUP after the page's first call"), lines.end());
    const auto report = nlohmann::json::parse(line->substr(7));
    EXPECT_EQ(report["stateAtFirstCall"], nlohmann::json::parse(R"({"ok":true})"));
    EXPECT_EQ(report["echo"], nlohmann::json::parse(R"({"ok":{"a":[1,"x"],"s":"caf\u00e9"}})"));
    EXPECT_EQ(report["echoBlocking"], nlohmann::json::parse(R"({"ok":{"b":true}})"));
    EXPECT_EQ(shell.read_line(5s), "STATE registered");

    const auto window = m_x->wait_for_window(MAIN_TITLE, 10s);
    ASSERT_TRUE(window);
    m_x->request_close(*window);
    EXPECT_EQ(shell.wait_exit(15s), 0);
}

TEST_F(WindowTest, UnusableRuntimeShowsOneMessageBoxAndExitsWithOne)
{
    ASSERT_NO_FATAL_FAILURE(start_display());
    const auto& display = *m_display;
    XDisplay& x = *m_x;

    // A damaged runtime library found before the system's own.
    const auto fake = m_dir / "fake-runtime";
    std::filesystem::create_directories(fake);
    app_tests::write_text(fake / "libwebkit2gtk-4.1.so.0", "not a library");
    Child program({VORLANE_WALLET_PROGRAM}, environment(display.name(), {{"LD_LIBRARY_PATH", fake.string()}}));
    ASSERT_TRUE(program.started());

    const auto box = x.wait_for_window("Vorlane Wallet", 30s);
    ASSERT_TRUE(box) << "no message box";
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(x.windows_titled("Vorlane Wallet").size(), 1u);
    EXPECT_TRUE(x.windows_titled(MAIN_TITLE).empty());
    x.screenshot(*box, ARTEFACTS / "runtime-message-box.png");
    EXPECT_FALSE(program.wait_exit(0ms)) << "the box does not wait for the user";
    x.request_close(*box);
    EXPECT_EQ(program.wait_exit(15s), 1);

    const auto lines = log_lines(m_config);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(without_time(lines[0]), "INFO start v0.2.1 (linux x86_64)");
    EXPECT_EQ(without_time(lines[1]).rfind("ERROR WebKitGTK runtime query failed (WebKitGTK error: ", 0), 0u)
        << lines[1];
    EXPECT_NE(lines[1].find(" is installed; library: not loaded; installed runtime: /"), std::string::npos)
        << lines[1];
}

// Every way the programs refuse to start ends the process with exit code 1
// after one message box (none without a display), and never with a crash.
// The local chain's program refuses a network other than Regtest over its
// window, whose page calls app_state while the box is up: that call waits
// for a state that never comes.
struct Refusal {
    std::string name;
    std::string program;
    std::optional<std::string> settings;  // the text of gui-settings.json; none: no file
    bool damaged_runtime = false;         // a runtime library that does not load
    bool display = true;
    std::string log_line;  // the last line of the log, from its level on (a prefix)
    bool settings_pipe = false;  // a named pipe as gui-settings.json
};

void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.name; }

const std::string REGTEST_ONLY = "This program (vorlane-wallet-regtest) works only on the local Regtest chain that "
                                 "scripts/run starts. For the test network, start vorlane-wallet.";

// The background of the start page's stage (ui/css/app.css).
constexpr unsigned long START_PAGE_BACKGROUND = 0x161616;

class RefusalTest : public WindowTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusalTest, EndsWithOneAfterItsBox)
{
    const Refusal& refusal = GetParam();
    std::map<std::string, std::optional<std::string>> more;
    if (refusal.damaged_runtime) {
        const auto fake = m_dir / "fake-runtime";
        std::filesystem::create_directories(fake);
        app_tests::write_text(fake / "libwebkit2gtk-4.1.so.0", "not a library");
        more["LD_LIBRARY_PATH"] = fake.string();
    }
    if (refusal.settings) {
        std::filesystem::create_directories(m_config);
        app_tests::write_text(m_config / "gui-settings.json", *refusal.settings);
    }
    if (refusal.settings_pipe) {
        std::filesystem::create_directories(m_config);
        ASSERT_EQ(::mkfifo((m_config / "gui-settings.json").c_str(), 0600), 0);
    }
    std::optional<std::string> display;
    if (refusal.display) {
        ASSERT_NO_FATAL_FAILURE(start_display());
        display = m_display->name();
    }
    Child program({refusal.program}, environment(display, more), (m_dir / "stderr.txt").string());
    ASSERT_TRUE(program.started());

    if (refusal.display) {
        XDisplay& x = *m_x;
        const auto box = x.wait_for_window("Vorlane Wallet", 30s);
        ASSERT_TRUE(box) << "no message box; exit " << program.wait_exit(0ms).value_or(999);
        // The box has been drawn once it shows more than one colour.
        const auto drawn_by = std::chrono::steady_clock::now() + 15s;
        while (x.screenshot(*box, ARTEFACTS / ("refusal-box-" + refusal.name + ".png")) < 2 &&
               std::chrono::steady_clock::now() < drawn_by)
            std::this_thread::sleep_for(200ms);
        // The window behind it, when there is one, shows its start page (the
        // page's own background beside the box): the page runs, and calls
        // app_state, while the box waits.
        if (const auto window = x.wait_for_window(MAIN_TITLE, 0ms)) {
            while (x.colour_at(window->x + 8, window->y + 8) != START_PAGE_BACKGROUND && !program.wait_exit(0ms) &&
                   std::chrono::steady_clock::now() < drawn_by)
                std::this_thread::sleep_for(100ms);
            EXPECT_EQ(x.colour_at(window->x + 8, window->y + 8), START_PAGE_BACKGROUND);
            x.screenshot(*window, ARTEFACTS / ("refusal-window-" + refusal.name + ".png"));
        }
        EXPECT_EQ(x.windows_titled("Vorlane Wallet").size(), 1u);
        EXPECT_FALSE(program.wait_exit(0ms)) << "the box does not wait for the user, or the program crashed";
        x.request_close(*box);
    }
    EXPECT_EQ(program.wait_exit(15s), 1);

    const auto lines = log_lines(m_config);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(without_time(lines.back()).rfind(refusal.log_line, 0), 0u) << lines.back();
}

INSTANTIATE_TEST_SUITE_P(
    EveryRefusal, RefusalTest,
    ::testing::Values(
        Refusal{"WalletUnusableRuntime", VORLANE_WALLET_PROGRAM, std::nullopt, true, true,
                "ERROR WebKitGTK runtime query failed (WebKitGTK error: "},
        Refusal{"LocalChainUnusableRuntime", VORLANE_WALLET_REGTEST_PROGRAM, std::nullopt, true, true,
                "ERROR WebKitGTK runtime query failed (WebKitGTK error: "},
        Refusal{"LocalChainWithoutADisplay", VORLANE_WALLET_REGTEST_PROGRAM, std::nullopt, false, false,
                "ERROR startup failed: cannot open the display"},
        // Started outside scripts/run, with the default settings (Testnet).
        Refusal{"LocalChainWithoutSettings", VORLANE_WALLET_REGTEST_PROGRAM, std::nullopt, false, true,
                "ERROR Its settings choose Testnet. " + REGTEST_ONLY},
        Refusal{"LocalChainWithUnreadableSettings", VORLANE_WALLET_REGTEST_PROGRAM, "not json {", false, true,
                "ERROR Its settings choose Testnet. " + REGTEST_ONLY},
        // A named pipe as the settings file is an unreadable file, read without waiting.
        Refusal{"LocalChainWithAPipeAsSettings", VORLANE_WALLET_REGTEST_PROGRAM, std::nullopt, false, true,
                "ERROR Its settings choose Testnet. " + REGTEST_ONLY, true},
        Refusal{"LocalChainOnTestnet", VORLANE_WALLET_REGTEST_PROGRAM, R"({"network": "Testnet"})", false, true,
                "ERROR Its settings choose Testnet. " + REGTEST_ONLY},
        Refusal{"LocalChainOnMainnet", VORLANE_WALLET_REGTEST_PROGRAM, R"({"network": "Mainnet"})", false, true,
                "ERROR Its settings choose Mainnet. " + REGTEST_ONLY}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return info.param.name; });

TEST_F(WindowTest, WithoutADisplayStartUpFailsWithOne)
{
    Child program({VORLANE_WALLET_PROGRAM}, environment(std::nullopt));
    ASSERT_TRUE(program.started());
    EXPECT_EQ(program.wait_exit(30s), 1);
    const auto lines = log_lines(m_config);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(without_time(lines[2]), "ERROR startup failed: cannot open the display");
}

}  // namespace
