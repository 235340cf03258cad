// The program of the window tests that drive the real pages with WebKit's
// WebDriver: the same program as vorlane-wallet, built only with the tests,
// whose window a WebDriver may drive when it is started with --automation
// (WebKitWebDriver starts it so). vorlane-wallet itself never allows it.

#include <unistd.h>

#include <exception>
#include <string_view>

#include "app/src/commands/command_table.hpp"
#include "app/src/log/panic.hpp"
#include "app/src/main/asset_table.hpp"
#include "app/src/main/startup.hpp"

int main(int argc, char** argv)
{
    app::Automation automation = app::Automation::Refused;
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--automation") automation = app::Automation::Allowed;
    try {
        return app::app_main(&app::find_command, app::embedded_assets(), automation);
    } catch (...) {
        app::report_panic(std::current_exception());
        ::_exit(app::PANIC_EXIT_CODE);
    }
}
