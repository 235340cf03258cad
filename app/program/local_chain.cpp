/*
 * Narrows the ordinary wallet to one network by wrapping its command lookup, its start-up and its
 * proving-parameter loader. setup runs first and ends the process on a wrong network; otherwise it
 * puts the loader into the app state. Later calls come through find_command, which swaps in one
 * entry and passes other names on, and through the loader, which tests the network again because
 * it runs later than start-up.
 */
#include "app/program/local_chain.hpp"

#include <unistd.h>

#include "app/src/commands/command_args.hpp"
#include "app/src/commands/command_table.hpp"
#include "app/src/display/page_records.hpp"
#include "app/src/log/log.hpp"
#include "app/src/main/startup.hpp"
#include "app/src/state/app_state.hpp"
#include "app/src/webkit/message_box.hpp"
#include "platform/src/files.hpp"
#include "protocol/src/parallel/thread_pool.hpp"

namespace app::local_chain {

namespace {

using chain::Network;

constexpr std::string_view SETTINGS_SET = "settings_set";

// settings_set of vorlane-wallet once the asked network is Regtest. Arguments
// that do not read are left to it, and it answers them as always.
CommandReply settings_set_on_regtest(const std::shared_ptr<AppState>& app, std::string_view args_json)
{
    const CommandArgs args(SETTINGS_SET, args_json);
    const auto asked = args.value<SettingsView>("settings", read_settings_view);
    if (asked && asked->network != Network::Regtest) return std::unexpected(std::string(REGTEST_ONLY));
    // The whole argument text goes on and is parsed a second time, as the values read above serve
    // only the network test.
    return app::find_command(SETTINGS_SET)->run(app, args_json);
}

}  // namespace

std::string start_refusal(Network network)
{
    return "Its settings choose " + std::string(chain::network_name(network)) + ". " + std::string(REGTEST_ONLY);
}

const CommandEntry* find_command(std::string_view name)
{
    // Built on the first call and kept for the program's life, so the returned pointer stays
    // valid. The place is copied from the ordinary entry, which must therefore be in the table.
    static const CommandEntry settings_set{SETTINGS_SET, app::find_command(SETTINGS_SET)->place,
                                           &settings_set_on_regtest};
    if (name == SETTINGS_SET) return &settings_set;
    return app::find_command(name);
}

wallet::ParamsLoader params_loader(std::weak_ptr<AppState> app, std::filesystem::path spend_file,
                                   wallet::ParamsPlaces places)
{
    // Holds the state weakly, because setup stores this function inside that same state and a
    // shared pointer would form a cycle that never frees it.
    return [app = std::move(app), spend_file = std::move(spend_file), places = std::move(places)]()
               -> std::expected<protocol::sapling_builder::ProvingParameters, wallet::WalletError> {
        const auto state = app.lock();
        if (!state || state->settings.lock()->network != Network::Regtest)
            return std::unexpected(wallet::WalletError::internal("the test parameters serve the local regtest chain only"));
        // Read before the Output file is looked for, so a missing Spend file fails without a
        // download.
        const auto spend = platform::read_whole_file(spend_file);
        if (!spend)
            return std::unexpected(wallet::WalletError::io("reading the test Spend parameters " + spend_file.string() +
                                                           ": " + spend.error().message));
        auto output = wallet::find_or_fetch_param(places, wallet::SAPLING_OUTPUT_NAME, wallet::SAPLING_OUTPUT_HASH,
                                                  wallet::SAPLING_OUTPUT_BYTES);
        if (!output) return std::unexpected(std::move(output.error()));
        auto params = protocol::sapling_builder::read_proving_parameters(*spend, *output,
                                                                        &protocol::parallel::ThreadPool::global());
        if (!params)
            return std::unexpected(wallet::WalletError::io("reading the parameters: " + params.error().message));
        return std::move(*params);
    };
}

std::shared_ptr<AppState> setup(const std::filesystem::path& spend_file)
{
    auto state = setup_app();
    const Network network = state->settings.lock()->network;
    if (network != Network::Regtest) {
        // Logged before the box is shown; _exit then ends the process without running static
        // destructors or atexit handlers.
        const std::string refusal = start_refusal(network);
        write_log(LogLevel::Error, refusal);
        fatal_message_box(std::string(MESSAGE_BOX_TITLE), refusal);
        ::_exit(1);
    }
    state->sapling_params_loader = params_loader(state, spend_file, wallet::default_params_places());
    return state;
}

}  // namespace app::local_chain
