// vorlane-wallet-regtest: the program that scripts/run starts on its local
// regtest chain. It is vorlane-wallet with two differences (see
// local_chain.hpp): it proves Sapling spends with the build's test Spend
// parameters, the ones the local node verifies with, and so it works on
// Regtest only. Started with --automation, it lets WebKit's WebDriver drive
// its window, for the test that walks the run command's road; vorlane-wallet
// never allows that.

#include <unistd.h>

#include <exception>
#include <string_view>

#include "app/program/local_chain.hpp"
#include "app/src/context/asset_table.hpp"
#include "app/src/log/panic.hpp"
#include "app/src/main/startup.hpp"

int main(int argc, char** argv)
{
    app::Automation automation = app::Automation::Refused;
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--automation") automation = app::Automation::Allowed;
    try {
        return app::app_main(&app::local_chain::find_command, app::embedded_assets(), automation,
                             [] { return app::local_chain::setup(VORLANE_TEST_SPEND_PARAMS); });
    } catch (...) {
        app::report_panic(std::current_exception());
        ::_exit(app::PANIC_EXIT_CODE);
    }
}
