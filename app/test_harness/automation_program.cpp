// The program of the window tests that drive the real pages with WebKit's
// WebDriver: the same program as vorlane-wallet, built only with the tests,
// whose window a WebDriver may drive when it is started with --automation
// (WebKitWebDriver starts it so). vorlane-wallet itself never allows it.
// Its confirmations prove with the build's test Spend parameters, the ones
// the regtest node verifies with.

#include <unistd.h>

#include <exception>
#include <memory>
#include <string_view>

#include "app/src/commands/command_table.hpp"
#include "app/src/log/panic.hpp"
#include "app/src/main/app_state.hpp"
#include "app/src/main/asset_table.hpp"
#include "app/src/main/startup.hpp"
#include "tools/regtest_node/testing/regtest_testing.hpp"

namespace {

std::shared_ptr<app::AppState> setup_with_test_params()
{
    auto state = app::setup_app();
    state->sapling_params_loader =
        []() -> std::expected<protocol::sapling_builder::ProvingParameters, wallet::WalletError> {
        return regtest::testing::test_proving_parameters();
    };
    return state;
}

}  // namespace

int main(int argc, char** argv)
{
    app::Automation automation = app::Automation::Refused;
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--automation") automation = app::Automation::Allowed;
    try {
        return app::app_main(&app::find_command, app::embedded_assets(), automation, &setup_with_test_params);
    } catch (...) {
        app::report_panic(std::current_exception());
        ::_exit(app::PANIC_EXIT_CODE);
    }
}
