#pragma once
// What sets vorlane-wallet-regtest, the program of the local chain that
// scripts/run starts, apart from vorlane-wallet. The local regtest node
// verifies Sapling spends with the build's test Spend parameters, so this
// program proves with those and with the published Output parameters.
// Anyone who knows the test parameters' seed can forge spends under them, so
// the program works on Regtest only: it refuses another network when it
// starts, when the settings page asks for one, and in its parameter loader.
// vorlane-wallet never reads test parameters.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "app/src/webkit/ipc_bridge.hpp"
#include "chain_protocol/src/value/network.hpp"
#include "wallet/src/sapling/proving_params.hpp"
#include "wallet/src/wallet/confirm.hpp"

namespace app::local_chain {

// The sentence of every refusal of another network.
inline constexpr std::string_view REGTEST_ONLY =
    "This program (vorlane-wallet-regtest) works only on the local Regtest chain that scripts/run starts. "
    "For the test network, start vorlane-wallet.";

// The start-up refusal when the settings choose `network`: REGTEST_ONLY
// after the settings' choice.
std::string start_refusal(chain::Network network);

// vorlane-wallet's command table, except that settings_set refuses a network
// other than Regtest with REGTEST_ONLY before anything changes.
const CommandEntry* find_command(std::string_view name);

// The confirmations' loader: the test Spend parameters read from
// `spend_file`, and the Output file found or downloaded as vorlane-wallet
// does, from `places` and checked against its published digest. Refuses
// while the settings' network is not Regtest.
wallet::ParamsLoader params_loader(std::weak_ptr<AppState> app, std::filesystem::path spend_file,
                                   wallet::ParamsPlaces places);

// The setup step: vorlane-wallet's, then the refusal of another network (an
// error line in the log, a message box and exit code 1), then the loader
// above with this machine's parameter folders.
std::shared_ptr<AppState> setup(const std::filesystem::path& spend_file);

}  // namespace app::local_chain
