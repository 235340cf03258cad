// The web-view shell with a test command table and test pages: the pages
// exercise the bridge, the page policy and the frozen prototype, and send
// their findings back with the "report" command, which prints them on the
// standard output as one line "REPORT <json>".

#include <unistd.h>

#include <array>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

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

app::CommandReply report(const std::shared_ptr<app::AppState>& state, std::string_view args)
{
    std::printf("REPORT %.*s\n", static_cast<int>(args.size()), args.data());
    std::printf("STATE %s\n", state ? "registered" : "missing");
    std::fflush(stdout);
    return std::string("null");
}

constexpr std::array<app::CommandEntry, 5> COMMANDS{{
    {"echo", app::CommandPlace::Task, &echo},
    {"echo_blocking", app::CommandPlace::Blocking, &echo},
    {"refuse", app::CommandPlace::Task, &refuse},
    {"explode", app::CommandPlace::Blocking, &explode},
    {"report", app::CommandPlace::Task, &report},
}};

const app::CommandEntry* find(std::string_view name)
{
    for (const auto& entry : COMMANDS)
        if (entry.name == name) return &entry;
    return nullptr;
}

}  // namespace

int main()
{
    try {
        return app::app_main(&find, app::harness_assets());
    } catch (...) {
        app::report_panic(std::current_exception());
        ::_exit(app::PANIC_EXIT_CODE);
    }
}
