// Vorlane Wallet: the desktop program.

#include <unistd.h>

#include <exception>

#include "app/src/commands/command_table.hpp"
#include "app/src/context/asset_table.hpp"
#include "app/src/log/panic.hpp"
#include "app/src/main/startup.hpp"

// An exception that escapes app_main is reported here, then _exit ends the process with
// PANIC_EXIT_CODE, running no static destructors or atexit handlers.
int main()
{
    try {
        return app::app_main(&app::find_command, app::embedded_assets());
    } catch (...) {
        app::report_panic(std::current_exception());
        ::_exit(app::PANIC_EXIT_CODE);
    }
}
