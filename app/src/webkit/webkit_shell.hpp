#pragma once
// The web-view shell: one GTK window with a WebKitGTK web view that serves
// the asset table under its own scheme, keeps navigation on that origin,
// injects the IPC bridge, and runs the pages' commands on a light pool and a
// blocking pool, answering on the main loop. The runtime must have been
// loaded (load_webkit_runtime) before the shell is built.

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "app/src/context/app_context.hpp"
#include "app/src/webkit/ipc_bridge.hpp"

namespace app {

struct AppState;

// Runs once on the main loop's first ready event, after the window opened;
// gives the state every command receives. A failure is a panic. A page's
// call that comes while it runs (a message box runs the main loop) waits,
// and runs once the state is there; no command ever runs without it.
using SetupStep = std::function<std::shared_ptr<AppState>()>;

class Shell;

// Whether WebKit's WebDriver may drive the window. Only the local chain's
// program (vorlane-wallet-regtest, started with --automation) allows it; the
// shipped program always refuses.
enum class Automation { Refused, Allowed };

// Opens the display and builds the web context; the shell's error text on
// failure.
std::expected<std::shared_ptr<Shell>, std::string> build_shell(const AppContext& context, CommandLookup commands,
                                                               SetupStep setup,
                                                               Automation automation = Automation::Refused);

// Opens the window, runs the setup step and the event loop. Never returns:
// closing the window ends the process with exit code 0.
[[noreturn]] void run_shell(std::shared_ptr<Shell> shell);

}  // namespace app
