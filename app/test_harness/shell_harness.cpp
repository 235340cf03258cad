// The web-view shell with a test command table and test pages: the pages
// exercise the bridge, the page policy and the frozen prototype, and send
// their findings back with the "report" command, which prints them on the
// standard output as one line "REPORT <json>".
//
// With --setup-after-first-call, the setup step runs the main loop (as a
// message box in a setup step does) until the page's first call has reached
// the shell, and only then builds the state: that call must wait for it.

#include <gtk/gtk.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/src/context/asset_table.hpp"
#include "app/src/log/panic.hpp"
#include "app/src/main/startup.hpp"

namespace app {
const AssetTable& harness_assets();
}

namespace {

app::CommandReply echo(const std::shared_ptr<app::AppState>&, std::string_view args) { return std::string(args); }

app::CommandReply refuse(const std::shared_ptr<app::AppState>&, std::string_view)
{
    return std::unexpected(std::string("The node refused it."));
}

app::CommandReply explode(const std::shared_ptr<app::AppState>&, std::string_view)
{
    throw std::runtime_error("test command exploded");
}

// Whether the command was given the state.
app::CommandReply state(const std::shared_ptr<app::AppState>& state, std::string_view)
{
    return std::string(state ? "true" : "false");
}

app::CommandReply report(const std::shared_ptr<app::AppState>& state, std::string_view args)
{
    std::printf("REPORT %.*s\n", static_cast<int>(args.size()), args.data());
    std::printf("STATE %s\n", state ? "registered" : "missing");
    std::fflush(stdout);
    return std::string("null");
}

constexpr std::array<app::CommandEntry, 6> COMMANDS{{
    {"state", app::CommandPlace::Task, &state},
    {"echo", app::CommandPlace::Task, &echo},
    {"echo_blocking", app::CommandPlace::Blocking, &echo},
    {"refuse", app::CommandPlace::Task, &refuse},
    {"explode", app::CommandPlace::Blocking, &explode},
    {"report", app::CommandPlace::Task, &report},
}};

bool g_called = false;  // a page's call has reached the shell (main thread)

const app::CommandEntry* find(std::string_view name)
{
    g_called = true;
    for (const auto& entry : COMMANDS)
        if (entry.name == name) return &entry;
    return nullptr;
}

std::shared_ptr<app::AppState> setup_after_first_call()
{
    while (!g_called) gtk_main_iteration();
    std::printf("SETUP after the page's first call\n");
    std::fflush(stdout);
    return app::setup_app();
}

}  // namespace

int main(int argc, char** argv)
{
    const bool after_first_call = argc > 1 && std::string_view(argv[1]) == "--setup-after-first-call";
    try {
        if (after_first_call)
            return app::app_main(&find, app::harness_assets(), app::Automation::Refused, &setup_after_first_call);
        return app::app_main(&find, app::harness_assets());
    } catch (...) {
        app::report_panic(std::current_exception());
        ::_exit(app::PANIC_EXIT_CODE);
    }
}
