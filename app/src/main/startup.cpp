/*
 * Takes the process from its first log line to the running window. app_main installs the panic
 * hook, logs the build, probes the WebKit runtime and then calls run_app, which builds the context
 * and the shell and runs it. A failed probe or a returned error is logged, shown in a message box
 * and ends the process with code 1. settings_folder and setup_app locate and load the application
 * state.
 */
#include "app/src/main/startup.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>

#include "app/src/context/app_context.hpp"
#include "app/src/log/log.hpp"
#include "app/src/log/panic.hpp"
#include "app/src/main/build_target.hpp"
#include "app/src/state/app_state.hpp"
#include "app/src/webkit/message_box.hpp"
#include "app/src/webkit/webkit_runtime_probe.hpp"
#include "app/src/webkit/webkit_shell.hpp"
#include "platform/src/folders.hpp"
#include "platform/src/thread_name.hpp"

namespace app {

namespace {

// Shared by the starting thread and the context thread without a lock: the starter reads the
// results only after joining.
struct ContextJob {
    AssetTable assets;
    std::optional<AppContext> context;
    bool panicked = false;
};

// The thread's entry point. Exceptions are caught here because they can't cross pthread_join; the
// panicked flag carries the failure over instead.
void* build_context(void* data)
{
    auto* job = static_cast<ContextJob*>(data);
    platform::set_current_thread_name("generated-context");
    try {
        job->context = generated_context(job->assets);
    } catch (...) {
        report_panic(std::current_exception());
        job->panicked = true;
    }
    return nullptr;
}

// The context is built on a thread of its own with an 8 MiB stack.
AppContext context_on_large_stack(const AssetTable& assets)
{
    // The job lives on this stack frame while the thread uses it, so the join must come before any
    // return.
    ContextJob job{assets, std::nullopt, false};
    pthread_attr_t attributes;
    pthread_t thread;
    bool started = pthread_attr_init(&attributes) == 0 &&
                   pthread_attr_setstacksize(&attributes, CONTEXT_THREAD_STACK) == 0 &&
                   pthread_create(&thread, &attributes, &build_context, &job) == 0;
    // A thread already created does not depend on its attributes, so they can go before the join.
    pthread_attr_destroy(&attributes);
    if (!started) panic("unable to create thread with 8MiB stack");
    pthread_join(thread, nullptr);
    // The details were already reported on the context thread; this adds a closing line and exits
    // with the panic code.
    if (job.panicked || !job.context) {
        std::fputs("the generated application context panicked during creation\n", stderr);
        std::fflush(stderr);
        ::_exit(PANIC_EXIT_CODE);
    }
    return std::move(*job.context);
}

}  // namespace

std::string start_line()
{
    // The build names are string literals, joined by the compiler into a text such as " (linux
    // x86_64)".
    return "start v" + std::string(APP_VERSION) + " (" VORLANE_BUILD_OS " " VORLANE_BUILD_CPU ")";
}

int app_main(CommandLookup commands, const AssetTable& assets, Automation automation, SetupStep setup)
{
    // Comes first, so that uncaught exceptions in the steps below reach the log.
    install_panic_hook();
    write_log(LogLevel::Info, start_line());
    const std::string log_location = log_location_text();

    // The runtime is checked before any shell is built, so a missing or unusable one gets its own
    // message rather than a general startup error.
    const RuntimeProbe probe = probe_webkit_runtime();
    const std::string diagnostics = runtime_diagnostics();
    switch (probe.outcome) {
    case RuntimeProbe::Outcome::Found: write_log(LogLevel::Info, runtime_log_line(probe, diagnostics)); break;
    case RuntimeProbe::Outcome::QueryFailed:
        write_log(LogLevel::Error, runtime_log_line(probe, diagnostics));
        fatal_message_box(std::string(MESSAGE_BOX_TITLE), runtime_missing_message());
        ::_exit(1);
    case RuntimeProbe::Outcome::QueryFailedButInstalled:
        write_log(LogLevel::Error, runtime_log_line(probe, diagnostics));
        fatal_message_box(std::string(MESSAGE_BOX_TITLE),
                          runtime_unusable_message(probe.installed, probe.failure, log_location));
        ::_exit(1);
    }

    // run_app hands back a value only when the shell could not be built, so whatever it returns is
    // treated as a startup failure.
    const std::string error = run_app(commands, assets, automation, std::move(setup));
    write_log(LogLevel::Error, "startup failed: " + error);
    fatal_message_box(std::string(MESSAGE_BOX_TITLE),
                      "Vorlane Wallet could not start:\n\n" + error + "\n\nDetails are in " + log_location);
    ::_exit(1);
}

std::string run_app(CommandLookup commands, const AssetTable& assets, Automation automation, SetupStep setup)
{
    // The context lives as long as the process: the shell serves from it.
    static const AppContext context = context_on_large_stack(assets);
    // An error here goes back as text for app_main to log and show.
    auto shell = build_shell(context, commands, std::move(setup), automation);
    if (!shell) return shell.error();
    run_shell(std::move(*shell));
}

std::expected<std::filesystem::path, std::string> settings_folder()
{
    if (auto dir = platform::folder_from_env("VORLANE_GUI_CONFIG_DIR")) {
        // Logged so that a reader of the log can tell why the usual settings folder is not in use.
        write_log(LogLevel::Info, "settings folder overridden by VORLANE_GUI_CONFIG_DIR");
        return *dir;
    }
    if (auto config = platform::config_dir()) return *config / APP_IDENTIFIER;
    return std::unexpected(std::string("unable to determine the configuration folder: neither XDG_CONFIG_HOME "
                                       "nor HOME is set"));
}

// Turns the missing-folder error into an exception, since the return type has no place for an
// error text.
std::shared_ptr<AppState> setup_app()
{
    auto folder = settings_folder();
    if (!folder) throw std::runtime_error(folder.error());
    return load_app_state(std::move(*folder));
}

}  // namespace app
