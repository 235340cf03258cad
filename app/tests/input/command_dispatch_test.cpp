// The command table: 28 exact names with their places, and the argument
// frame's messages for missing and ill-typed arguments.

#include "app/src/commands/command_table.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/src/state/app_state.hpp"

namespace {

// The process id in the folder name keeps test programs that run at the same time apart. Calls
// within one process share the folder.
std::shared_ptr<app::AppState> fresh_app()
{
    return app::load_app_state(std::filesystem::temp_directory_path() / ("vw-dispatch-" + std::to_string(::getpid())));
}

// Looks the command up and runs it directly on the test's thread, whatever place its entry names.
// An unknown name is answered before the arguments are looked at.
app::CommandReply call(const std::shared_ptr<app::AppState>& state, std::string_view name, std::string_view args)
{
    const app::CommandEntry* entry = app::find_command(name);
    if (!entry) return std::unexpected(app::command_not_found_text(name));
    return entry->run(state, args);
}

TEST(CommandTable, NamesAndPlaces)
{
    const std::set<std::string> task = {"app_state",       "restore_check_birthday", "onboard_reveal",
                                        "onboard_challenge", "onboard_verify",       "send_cancel",
                                        "wallet_overview", "wallet_history",         "scan_progress",
                                        "receive_address", "receive_shielded_address", "settings_get"};
    const std::set<std::string> blocking = {
        "unlock",           "lock_wallet",          "onboard_new",           "onboard_discard",
        "restore_wallet",   "send_preview",         "send_confirm",          "shield_preview",
        "import_sweep_preview", "import_shield_preview", "import_key",       "receive_new_address",
        "receive_new_shielded_address", "settings_set", "node_test",         "wallet_rescan"};
    std::set<std::string> seen;
    for (const auto& entry : app::command_table()) {
        const std::string name(entry.name);
        // insert reports false for a name that is already in the set, so a command listed twice
        // fails here.
        EXPECT_TRUE(seen.insert(name).second) << name;
        // Together the two comparisons demand that each entry stands in the set of its own place
        // and not in the other. A command that is in neither set fails as well, so a new one has
        // to be added to a list above.
        EXPECT_EQ(entry.place == app::CommandPlace::Task, task.contains(name)) << name;
        EXPECT_EQ(entry.place == app::CommandPlace::Blocking, blocking.contains(name)) << name;
        // Compares addresses: the lookup must return the table's own entry and not another one of
        // the same name.
        EXPECT_EQ(app::find_command(name), &entry);
    }
    // The loop only sees names that the table has. This count catches the opposite case, an
    // expected name that the table lacks.
    EXPECT_EQ(seen.size(), task.size() + blocking.size());
    // Names match exactly, so a capital letter or a trailing space already makes a command
    // unknown.
    EXPECT_EQ(app::find_command("Unlock"), nullptr);
    EXPECT_EQ(app::find_command("unlock "), nullptr);
    EXPECT_EQ(call(fresh_app(), "Unlock", "{}").error(), "Command Unlock not found");
}

TEST(CommandTable, ArgumentMessages)
{
    const auto state = fresh_app();
    // Each row holds the command, its arguments and the full message. An absent top-level key is
    // reported as a "missing required key", while a gap inside an argument, such as `max` in
    // `req`, is a "missing field". The number -1 has the right type but lies outside the range, so
    // it is an "invalid value" and not an "invalid type". Text that is not JSON is treated like an
    // empty object: the first required key is reported as missing.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"send_confirm", R"({"id":5})", "invalid args `id` for command `send_confirm`: invalid type: integer `5`, expected a string"},
        {"send_confirm", "{}", "invalid args `id` for command `send_confirm`: command send_confirm missing required key id"},
        {"unlock", R"({"passphrase":null})",
         "invalid args `passphrase` for command `unlock`: invalid type: null, expected a string"},
        {"send_preview", R"({"req":{"to":"tmX","amount":"1"}})",
         "invalid args `req` for command `send_preview`: missing field `max`"},
        {"send_preview", R"({"req":"tmX"})",
         "invalid args `req` for command `send_preview`: invalid type: string \"tmX\", expected struct SendRequest"},
        {"onboard_verify", R"({"answers":[{"n":-1,"w":"a"}]})",
         "invalid args `answers` for command `onboard_verify`: invalid value: integer `-1`, expected usize"},
        {"settings_set", R"({"settings":{"network":"Foo","nodeMode":"Public","rpcPort":1,"cookiePath":""}})",
         "invalid args `settings` for command `settings_set`: unknown variant `Foo`, expected one of `Testnet`, "
         "`Regtest`, `Mainnet`"},
        {"restore_wallet", R"({"phrase":"a","passphrase":"b","confirm":"c","birthday":12})",
         "invalid args `birthday` for command `restore_wallet`: invalid type: integer `12`, expected a string"},
        {"restore_wallet", R"({"passphrase":"b","confirm":"c"})",
         "invalid args `phrase` for command `restore_wallet`: command restore_wallet missing required key phrase"},
        {"import_sweep_preview", "not json", 
         "invalid args `from` for command `import_sweep_preview`: command import_sweep_preview missing required key from"},
    };
    for (const auto& [name, args, message] : cases) {
        const auto reply = call(state, name, args);
        // Has to stop the test on success, because error() may only be read when the reply holds
        // no value.
        ASSERT_FALSE(reply) << name << " " << args;
        EXPECT_EQ(reply.error(), message);
    }
}

TEST(CommandTable, RepliesAsJson)
{
    const auto state = fresh_app();
    EXPECT_EQ(call(state, "wallet_overview", "{}").error(), "The wallet is locked.");
    // Having no scan to report is a success and not an error: the reply is the JSON text null,
    // even while the wallet is locked.
    EXPECT_EQ(*call(state, "scan_progress", "{}"), "null");
}

}  // namespace
