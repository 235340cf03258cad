/*
 * Maps command names to functions that read arguments, run a body and turn its result into a
 * reply. The shell looks a name up, then calls the entry's run with the app state and the argument
 * text. Inside, guarded catches exceptions, CommandArgs and ARG read the arguments in order and
 * leave at the first failure, the body does the work, and reply_of makes JSON or an error sentence
 * of the result. The table is constant; what the commands share is the app state they are given.
 */
#include "app/src/commands/command_table.hpp"

#include <array>
#include <exception>

#include "app/src/commands/command_args.hpp"
#include "app/src/commands/command_fault.hpp"
#include "app/src/commands/command_reply.hpp"
#include "app/src/commands/lifecycle_commands.hpp"
#include "app/src/commands/receive_commands.hpp"
#include "app/src/commands/send_commands.hpp"
#include "app/src/commands/settings_commands.hpp"
#include "app/src/commands/view_commands.hpp"
#include "app/src/onboarding/onboarding_commands.hpp"

namespace app {

namespace {

using AppRef = const std::shared_ptr<AppState>&;
namespace json = wallet::json;

// Turns a lambda into the std::function that answer_guarded takes. The lambdas below capture by
// reference, which holds because run is called before this returns.
template <class Run>
CommandReply guarded(std::string_view command, Run&& run) noexcept
{
    return answer_guarded(command, std::function<CommandReply()>(std::forward<Run>(run)));
}

// Declares var as the expected itself, so the code after it reads *var, and returns from the
// enclosing lambda on failure. It expands to two statements and so cannot be the lone branch of an
// if. The CommandReply in the return matches what reply_of returns, as a lambda with a deduced
// return type needs all its returns to agree.
#define ARG(var, expr)                                               \
    auto var = (expr);                                               \
    if (!var) return CommandReply(std::unexpected(std::move(var.error())))

// In this table each function whose name ends in _body is Blocking and each other one is Task. The
// place is only stored here; it is for the caller of run to act on it.
constexpr CommandPlace TASK = CommandPlace::Task;
constexpr CommandPlace BLOCKING = CommandPlace::Blocking;

// The lambdas capture nothing, so they convert to plain function pointers and the array can be
// built at compile time. Each name is written again for guarded, and for CommandArgs where there
// are arguments: lookup matches the first copy and argument error texts show the last, so they
// must agree.
constexpr std::array COMMANDS{
    CommandEntry{"app_state", TASK,
                 [](AppRef app, std::string_view) {
                     // Takes no argument, so the argument text is not even parsed, and malformed
                     // text changes nothing.
                     return guarded("app_state", [&] { return reply_of(app_state(*app)); });
                 }},
    CommandEntry{"unlock", BLOCKING,
                 [](AppRef app, std::string_view a) {
                     return guarded("unlock", [&] {
                         const CommandArgs args("unlock", a);
                         ARG(passphrase, args.secret("passphrase"));
                         // Moved so that the secret passes to the body without a second copy. The
                         // body gets the shared pointer, not a reference, and so can keep the
                         // state alive after this call.
                         return reply_of(unlock_body(app, std::move(*passphrase)));
                     });
                 }},
    CommandEntry{"lock_wallet", BLOCKING,
                 [](AppRef app, std::string_view) {
                     return guarded("lock_wallet", [&] { return reply_of(lock_wallet_body(app)); });
                 }},
    CommandEntry{"onboard_new", BLOCKING,
                 [](AppRef app, std::string_view a) {
                     return guarded("onboard_new", [&] {
                         const CommandArgs args("onboard_new", a);
                         ARG(passphrase, args.secret("passphrase"));
                         // Read second, so when both are absent the answer names passphrase.
                         ARG(confirm, args.secret("confirm"));
                         return reply_of(onboard_new_body(app, std::move(*passphrase), std::move(*confirm)));
                     });
                 }},
    CommandEntry{"onboard_discard", BLOCKING,
                 [](AppRef app, std::string_view) {
                     return guarded("onboard_discard", [&] { return reply_of(onboard_discard_body(app)); });
                 }},
    CommandEntry{"restore_wallet", BLOCKING,
                 [](AppRef app, std::string_view a) {
                     return guarded("restore_wallet", [&] {
                         const CommandArgs args("restore_wallet", a);
                         ARG(phrase, args.secret("phrase"));
                         ARG(passphrase, args.secret("passphrase"));
                         ARG(confirm, args.secret("confirm"));
                         // Fails when the value is neither a string nor null; a missing key or a
                         // null reaches the body as none.
                         ARG(birthday, args.optional_string("birthday"));
                         return reply_of(restore_wallet_body(app, std::move(*phrase), std::move(*passphrase),
                                                             std::move(*confirm), std::move(*birthday)));
                     });
                 }},
    CommandEntry{"restore_check_birthday", TASK,
                 [](AppRef, std::string_view a) {
                     return guarded("restore_check_birthday", [&] {
                         const CommandArgs args("restore_check_birthday", a);
                         ARG(birthday, args.optional_string("birthday"));
                         return reply_of(restore_check_birthday(std::move(*birthday)));
                     });
                 }},
    CommandEntry{"onboard_reveal", TASK,
                 [](AppRef app, std::string_view) {
                     return guarded("onboard_reveal", [&] { return reply_of(onboard_reveal(*app)); });
                 }},
    CommandEntry{"onboard_challenge", TASK,
                 [](AppRef app, std::string_view) {
                     return guarded("onboard_challenge", [&] { return reply_of(onboard_challenge(*app)); });
                 }},
    CommandEntry{"onboard_verify", TASK,
                 [](AppRef app, std::string_view a) {
                     return guarded("onboard_verify", [&] {
                         const CommandArgs args("onboard_verify", a);
                         // A list that read_answers refuses never reaches onboard_verify, so no
                         // answer is checked from a partly read list.
                         ARG(answers, args.value<std::vector<Answer>>("answers", read_answers));
                         return reply_of(onboard_verify(*app, std::move(*answers)));
                     });
                 }},
    CommandEntry{"send_preview", BLOCKING,
                 [](AppRef app, std::string_view a) {
                     return guarded("send_preview", [&] {
                         const CommandArgs args("send_preview", a);
                         // The fields sit one level down, under req, so the argument text has the
                         // form {"req": {...}}.
                         ARG(req, args.value<SendRequest>("req", read_send_request));
                         return reply_of(send_preview_body(*app, std::move(*req)));
                     });
                 }},
    CommandEntry{"send_cancel", TASK,
                 [](AppRef app, std::string_view a) {
                     return guarded("send_cancel", [&] {
                         const CommandArgs args("send_cancel", a);
                         ARG(id, args.string("id"));
                         return reply_of(send_cancel(*app, std::move(*id)));
                     });
                 }},
    CommandEntry{"send_confirm", BLOCKING,
                 [](AppRef app, std::string_view a) {
                     return guarded("send_confirm", [&] {
                         const CommandArgs args("send_confirm", a);
                         ARG(id, args.string("id"));
                         return reply_of(send_confirm_body(*app, std::move(*id)));
                     });
                 }},
    CommandEntry{"shield_preview", BLOCKING,
                 [](AppRef app, std::string_view) {
                     return guarded("shield_preview", [&] { return reply_of(shield_preview_body(*app)); });
                 }},
    CommandEntry{"import_sweep_preview", BLOCKING,
                 [](AppRef app, std::string_view a) {
                     return guarded("import_sweep_preview", [&] {
                         const CommandArgs args("import_sweep_preview", a);
                         ARG(from, args.string("from"));
                         return reply_of(import_sweep_preview_body(*app, std::move(*from)));
                     });
                 }},
    CommandEntry{"import_shield_preview", BLOCKING,
                 [](AppRef app, std::string_view a) {
                     return guarded("import_shield_preview", [&] {
                         const CommandArgs args("import_shield_preview", a);
                         ARG(from, args.string("from"));
                         return reply_of(import_shield_preview_body(*app, std::move(*from)));
                     });
                 }},
    CommandEntry{"import_key", BLOCKING,
                 [](AppRef app, std::string_view a) {
                     return guarded("import_key", [&] {
                         const CommandArgs args("import_key", a);
                         // Read with secret, unlike the from arguments above, so the failure path
                         // wipes the partly decoded key.
                         ARG(wif, args.secret("wif"));
                         return reply_of(import_key_body(*app, std::move(*wif)));
                     });
                 }},
    CommandEntry{"wallet_overview", TASK,
                 [](AppRef app, std::string_view) {
                     return guarded("wallet_overview", [&] { return reply_of(wallet_overview(*app)); });
                 }},
    CommandEntry{"wallet_history", TASK,
                 [](AppRef app, std::string_view) {
                     return guarded("wallet_history", [&] { return reply_of(wallet_history(*app)); });
                 }},
    CommandEntry{"scan_progress", TASK,
                 [](AppRef app, std::string_view) {
                     return guarded("scan_progress", [&] {
                         // reply_of deduces its type from a CommandResult, so the progress is
                         // wrapped in one; an empty optional is then a success, not an error.
                         return reply_of(CommandResult<std::optional<ScanProgressView>>(scan_progress(*app)));
                     });
                 }},
    CommandEntry{"receive_address", TASK,
                 [](AppRef app, std::string_view) {
                     return guarded("receive_address", [&] { return reply_of(receive_address(*app)); });
                 }},
    CommandEntry{"receive_shielded_address", TASK,
                 [](AppRef app, std::string_view) {
                     return guarded("receive_shielded_address",
                                    [&] { return reply_of(receive_shielded_address(*app)); });
                 }},
    CommandEntry{"receive_new_address", BLOCKING,
                 [](AppRef app, std::string_view) {
                     return guarded("receive_new_address", [&] { return reply_of(receive_new_address_body(*app)); });
                 }},
    CommandEntry{"receive_new_shielded_address", BLOCKING,
                 [](AppRef app, std::string_view) {
                     return guarded("receive_new_shielded_address",
                                    [&] { return reply_of(receive_new_shielded_address_body(*app)); });
                 }},
    CommandEntry{"settings_get", TASK,
                 [](AppRef app, std::string_view) {
                     return guarded("settings_get", [&] { return reply_of(settings_get(*app)); });
                 }},
    CommandEntry{"settings_set", BLOCKING,
                 [](AppRef app, std::string_view a) {
                     return guarded("settings_set", [&] {
                         const CommandArgs args("settings_set", a);
                         // A settings member that does not read is answered here and
                         // settings_set_body is not called. Under the regtest program this entry
                         // runs after that program's own network test, on the same argument text.
                         ARG(settings, args.value<SettingsView>("settings", read_settings_view));
                         return reply_of(settings_set_body(app, std::move(*settings)));
                     });
                 }},
    CommandEntry{"node_test", BLOCKING,
                 [](AppRef app, std::string_view) {
                     return guarded("node_test", [&] { return reply_of(node_test_body(*app)); });
                 }},
    CommandEntry{"wallet_rescan", BLOCKING,
                 [](AppRef app, std::string_view) {
                     return guarded("wallet_rescan", [&] { return reply_of(wallet_rescan_body(*app)); });
                 }},
};

#undef ARG

// Stops the build when an entry is added or removed without this number being changed.
static_assert(COMMANDS.size() == 28);

}  // namespace

CommandReply answer_guarded(std::string_view command, const std::function<CommandReply()>& run) noexcept
{
    try {
        // Called inside the try, so reading the arguments, running the body and writing the JSON
        // are all covered.
        return run();
    } catch (...) {
        report_command_fault(command, std::current_exception());
    }
    // Reached only after a throw, as report_command_fault is noexcept and comes back. The page
    // gets a fixed sentence, and the exception's own text stays out of the reply.
    return std::unexpected(std::string(INTERNAL_ERROR_TEXT));
}

const CommandEntry* find_command(std::string_view name)
{
    // A linear scan in which the first match wins. The pointer leads into the static array and so
    // stays valid for the whole run. The regtest lookup dereferences the result for settings_set,
    // so that name has to stay in the table.
    for (const auto& entry : COMMANDS)
        if (entry.name == name) return &entry;
    return nullptr;
}

std::span<const CommandEntry> command_table()
{
    return COMMANDS;
}

}  // namespace app
