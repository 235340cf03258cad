// The texts of the start-up check of the web engine.

#include <sys/utsname.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "app/src/main/startup.hpp"
#include "app/src/webkit/webkit_runtime_probe.hpp"
#include "tests/support/scoped_env.hpp"

namespace {

using app::RuntimeProbe;

// Checks the texts that start-up builds about the web engine and the program itself, from log
// lines and message boxes to the platform names and the settings folder. The log line and message
// box tests pass in hand-made values, so they need no installed engine. The diagnostics tests
// depend on the environment and on real library loads, so they compare the parts that do not vary
// between computers. The platform names are checked against the running system and by
// preprocessing a header for other targets.
TEST(RuntimeProbe, LogLinesOfTheThreeOutcomes)
{
    // The fields are the outcome, the version, the failure text and the path of an installed
    // library. Each case fills in just those its sentence uses: 2.50.6 here, /usr/lib/w.so in the
    // third.
    RuntimeProbe found{RuntimeProbe::Outcome::Found, "2.50.6", "", ""};
    EXPECT_EQ(app::runtime_log_line(found, "library: /l; installed runtime: none"),
              "WebKitGTK runtime 2.50.6; library: /l; installed runtime: none");
    RuntimeProbe missing{RuntimeProbe::Outcome::QueryFailed, "", "WebKitGTK error: x: cannot open", ""};
    EXPECT_EQ(app::runtime_log_line(missing, "d"),
              "WebKitGTK runtime query failed (WebKitGTK error: x: cannot open) and no runtime is installed; d");
    RuntimeProbe unusable{RuntimeProbe::Outcome::QueryFailedButInstalled, "", "WebKitGTK error: y", "/usr/lib/w.so"};
    EXPECT_EQ(app::runtime_log_line(unusable, "d"),
              "WebKitGTK runtime query failed (WebKitGTK error: y) although /usr/lib/w.so is installed; d");
}

TEST(RuntimeProbe, MessageBoxTexts)
{
    const std::string missing = app::runtime_missing_message();
    EXPECT_EQ(missing.substr(0, missing.find('\n')),
              "Vorlane Wallet needs the WebKitGTK 4.1 web engine, which is not installed on this computer.");
    EXPECT_NE(missing.find("\n\nInstall the \"libwebkit2gtk-4.1-0\" package (x86_64) from\nhttps://"),
              std::string::npos);
    EXPECT_TRUE(missing.ends_with("then start the wallet again."));

    const std::string unusable = app::runtime_unusable_message("/usr/lib/w.so", "WebKitGTK error: y", "/c/logs/gui.log");
    // A backward search from position 0 can match only there, so a result of 0 means that the text
    // begins with this prefix.
    EXPECT_EQ(unusable.rfind("The WebKitGTK 4.1 web engine /usr/lib/w.so is installed, but Vorlane Wallet could not "
                             "use it:\n\nWebKitGTK error: y\n\n",
                             0),
              0u);
    EXPECT_TRUE(unusable.ends_with(" Details are in /c/logs/gui.log"));
}

TEST(RuntimeProbe, DiagnosticsNameTheVariablesThatAreSet)
{
    // Both variables are removed for the whole test, so that the environment of the computer
    // running it cannot put these names in the line.
    testsupport::ScopedEnv compositing("WEBKIT_DISABLE_COMPOSITING_MODE", nullptr);
    testsupport::ScopedEnv sandbox("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", nullptr);
    std::string line = app::runtime_diagnostics();
    EXPECT_EQ(line.rfind("library: not loaded; installed runtime: ", 0), 0u) << line;
    EXPECT_EQ(line.find("WEBKIT_"), std::string::npos);
    {
        testsupport::ScopedEnv set("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "");
        line = app::runtime_diagnostics();
        EXPECT_TRUE(line.ends_with("; WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=")) << line;
    }
}

TEST(RuntimeProbe, ALoadedLibraryWithoutAFunctionIsNamedWithTheFunction)
{
    app::WebKitRuntime runtime;
    std::string failure;
    // The C maths library loads but lacks the engine's functions, so the failure comes at the
    // lookup. The path is already known by then, which lets the diagnostics name the file as well
    // as the function.
    EXPECT_FALSE(app::load_webkit_library("libm.so.6", runtime, failure));
    EXPECT_EQ(failure, "libm.so.6 has no function webkit_get_major_version");
    EXPECT_EQ(runtime.missing_function, "webkit_get_major_version");
    ASSERT_TRUE(runtime.library_path.ends_with("/libm.so.6")) << runtime.library_path;
    const std::string line = app::runtime_diagnostics(runtime);
    EXPECT_EQ(line.rfind("library: " + runtime.library_path + " without webkit_get_major_version; installed runtime: ", 0),
              0u)
        << line;

    // A fresh runtime, as the first one still holds the path of the maths library.
    app::WebKitRuntime absent;
    EXPECT_FALSE(app::load_webkit_library("libvorlane-absent.so.0", absent, failure));
    EXPECT_NE(failure.find("cannot open shared object file"), std::string::npos) << failure;
    EXPECT_EQ(app::runtime_diagnostics(absent).rfind("library: not loaded; installed runtime: ", 0), 0u);
}

// The operating system and processor names of the start line for a target,
// as a compiler for that target preprocesses them.
std::string start_line_names_for(const std::string& target)
{
    // The source comes through standard input and is only preprocessed, so no target's system
    // headers are needed. Error output joins the result, so a compiler that fails shows its
    // message in the failed comparison.
    const std::string command = "printf '#include \"app/src/main/build_target.hpp\"\\nVORLANE_BUILD_OS VORLANE_BUILD_CPU\\n' | " +
                                std::string(VORLANE_TEST_CLANG) + " -x c++ -E -P -nostdinc --target=" + target +
                                " -I " + VORLANE_SOURCE_DIR + " - 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return "(no compiler)";
    std::string out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
    // The quotes of the string literals stay, which is why the expected names below contain them.
    std::erase(out, '\n');
    return out;
}

TEST(Startup, StartLineNamesThePlatformTheProgramIsBuiltFor)
{
    utsname system{};
    ASSERT_EQ(::uname(&system), 0);
    std::string os = system.sysname;
    std::transform(os.begin(), os.end(), os.begin(), [](unsigned char c) { return std::tolower(c); });
    EXPECT_EQ(app::start_line(), "start v0.2.1 (" + os + " " + system.machine + ")");

    struct Target {
        const char* triple;
        const char* names;
    };
    // The spelling in a triple is not always the one expected: arm64 must come out as aarch64, and
    // i686 as x86.
    const Target targets[] = {
        {"x86_64-unknown-linux-gnu", R"("linux" "x86_64")"},
        {"aarch64-unknown-linux-gnu", R"("linux" "aarch64")"},
        {"i686-unknown-linux-gnu", R"("linux" "x86")"},
        {"riscv64-unknown-linux-gnu", R"("linux" "riscv64")"},
        {"x86_64-pc-windows-msvc", R"("windows" "x86_64")"},
        {"aarch64-pc-windows-msvc", R"("windows" "aarch64")"},
        {"arm64-apple-macos", R"("macos" "aarch64")"},
        {"x86_64-unknown-freebsd", R"("freebsd" "x86_64")"},
    };
    for (const auto& t : targets) EXPECT_EQ(start_line_names_for(t.triple), t.names) << t.triple;
}

// The program's own variable gives the whole path, while XDG_CONFIG_HOME gives a parent: /x/conf
// becomes /x/conf/org.vorlane.wallet.
TEST(Startup, SettingsFolder)
{
    {
        testsupport::ScopedEnv config("VORLANE_GUI_CONFIG_DIR", "/x/cfg");
        EXPECT_EQ(app::settings_folder().value(), std::filesystem::path("/x/cfg"));
    }
    testsupport::ScopedEnv config("VORLANE_GUI_CONFIG_DIR", nullptr);
    testsupport::ScopedEnv xdg("XDG_CONFIG_HOME", "/x/conf");
    EXPECT_EQ(app::settings_folder().value(), std::filesystem::path("/x/conf/org.vorlane.wallet"));
}

}  // namespace
