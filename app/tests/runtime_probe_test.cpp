// The texts of the start-up check of the web engine.

#include <gtest/gtest.h>

#include "app/src/main/startup.hpp"
#include "app/src/webview2/runtime_probe.hpp"
#include "tests/support/scoped_env.hpp"

namespace {

using app::RuntimeProbe;

TEST(RuntimeProbe, LogLinesOfTheThreeOutcomes)
{
    // The four values are the outcome, the version, the query's error text and the path of an
    // installed library. The outcome picks the sentence, and the diagnostics follow after a
    // semicolon in all three.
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
    // The text up to the first line break must be a complete sentence that states the problem by
    // itself.
    EXPECT_EQ(missing.substr(0, missing.find('\n')),
              "Vorlane Wallet needs the WebKitGTK 4.1 web engine, which is not installed on this computer.");
    // Pins the layout: a blank line, the package name, then the link at the start of its own line.
    // Only the start of the link is compared.
    EXPECT_NE(missing.find("\n\nInstall the \"libwebkit2gtk-4.1-0\" package (x86_64) from\nhttps://"),
              std::string::npos);
    EXPECT_TRUE(missing.ends_with("then start the wallet again."));

    const std::string unusable = app::runtime_unusable_message("/usr/lib/w.so", "WebKitGTK error: y", "/c/logs/gui.log");
    // rfind with position 0 matches at the very start or not at all, which makes this a prefix
    // check.
    EXPECT_EQ(unusable.rfind("The WebKitGTK 4.1 web engine /usr/lib/w.so is installed, but Vorlane Wallet could not "
                             "use it:\n\nWebKitGTK error: y\n\n",
                             0),
              0u);
    EXPECT_TRUE(unusable.ends_with(" Details are in /c/logs/gui.log"));
}

TEST(RuntimeProbe, DiagnosticsNameTheVariablesThatAreSet)
{
    // Both variables are cleared first, so the result does not depend on the environment the tests
    // are started from.
    testsupport::ScopedEnv compositing("WEBKIT_DISABLE_COMPOSITING_MODE", nullptr);
    testsupport::ScopedEnv sandbox("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", nullptr);
    std::string line = app::runtime_diagnostics();
    // Expects that nothing in this process has loaded the library. What is installed differs
    // between machines, so the comparison stops before that part.
    EXPECT_EQ(line.rfind("library: not loaded; installed runtime: ", 0), 0u) << line;
    EXPECT_EQ(line.find("WEBKIT_"), std::string::npos);
    {
        // Once set, the variable is added at the end of the line after a semicolon, as its name
        // and an equals sign.
        testsupport::ScopedEnv set("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "");
        line = app::runtime_diagnostics();
        EXPECT_TRUE(line.ends_with("; WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=")) << line;
    }
}

TEST(Startup, StartLineAndSettingsFolder)
{
    EXPECT_EQ(app::start_line(), "start v0.2.1 (linux x86_64)");
    {
        testsupport::ScopedEnv config("VORLANE_GUI_CONFIG_DIR", "/x/cfg");
        // The program's own variable names the settings folder itself, with nothing added.
        // XDG_CONFIG_HOME below is shared by many programs, so there the folder
        // "org.vorlane.wallet" is appended.
        EXPECT_EQ(app::settings_folder().value(), std::filesystem::path("/x/cfg"));
    }
    testsupport::ScopedEnv config("VORLANE_GUI_CONFIG_DIR", nullptr);
    testsupport::ScopedEnv xdg("XDG_CONFIG_HOME", "/x/conf");
    EXPECT_EQ(app::settings_folder().value(), std::filesystem::path("/x/conf/org.vorlane.wallet"));
}

}  // namespace
