/*
 * Reads and changes the settings, tests the node and restarts the shielded scan. The settings file
 * and an open wallet each hold a node configuration: saving writes the file first and then the
 * wallet, while reading and testing prefer the wallet's values as cached in the view. A network
 * change takes another path, closing the wallet instead of updating it. Changes that affect
 * scanning end by waking the worker.
 */
#include "app/src/commands/settings_commands.hpp"

#include <string>
#include <utility>

#include "app/src/commands/wallet_operation.hpp"
#include "app/src/display/status_line.hpp"
#include "app/src/settings/node_endpoints.hpp"
#include "app/src/worker/sync_worker.hpp"
#include "wallet/src/rpc/chain_check.hpp"
#include "wallet/src/wallet/rescan.hpp"
#include "wallet/src/wallet/sync.hpp"

namespace app {

namespace {

std::string endpoint_phrase(const wallet::RpcConfig& endpoint)
{
    switch (endpoint.mode) {
        case wallet::RpcMode::Public: return "public node " + endpoint.url;
        case wallet::RpcMode::OwnNode: return "your node at " + endpoint.url;
        case wallet::RpcMode::Custom: break;
    }
    return "node at " + endpoint.url;
}

// The part must not be empty, or the loop would never end. After an erase the search goes on at
// the same index, because the following text has moved there.
void remove_all(std::string& text, std::string_view part)
{
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at)) text.erase(at, part.size());
}

// The status line the worker would show for this report, with no scan active.
SyncStatus report_status_line(const wallet::RpcConfig& endpoint, chain::Network network,
                              const wallet::NodeTestReport& report)
{
    WorkerStatus status;
    status.reachable = report.reached;
    status.node_busy = report.busy;
    // When the node is on the wrong chain but gave no chain name, an empty string is recorded.
    if (report.reached && !report.chain_ok) status.wrong_chain = report.chain.value_or(std::string());
    status.node_tip = report.blocks;
    status.node_peers = report.peers;
    status.node_health = report.health;

    // Both heights are set to the node's own tip, so the line describes the node and not the
    // wallet's progress: a tip of 12000 gives 12000 for each. Without a tip the transparent height
    // is 0.
    SyncHeights heights;
    heights.scan_tip = report.blocks;
    heights.transparent_height = report.blocks.value_or(0);
    return sync_status_line(endpoint.mode, network, status, heights, ScanReading{});
}

}  // namespace

CommandResult<SettingsView> settings_get(AppState& app)
{
    std::optional<chain::Network> network;
    std::optional<wallet::RpcConfig> node_config;
    {
        const auto view = app.view.lock();
        network = view->wallet_network;
        node_config = view->node_config;
    }
    const auto settings = app.settings.lock();
    // An open wallet supplies its own network and node configuration; the coinbase choice and
    // custom URL still come from the settings. With either cached value missing, or the wallet
    // locked, the settings supply everything.
    if (network && node_config && app.unlocked.load())
        return build_settings_view(*network, *node_config, settings->allow_unshielded_coinbase, settings->custom_url);
    return settings_view(*settings);
}

CommandResult<void> settings_set_body(const std::shared_ptr<AppState>& app, SettingsView view)
{
    wallet::RpcConfig node;
    bool network_changed = false;
    {
        // The comparison, change and save share one lock, so no other change can slip between
        // them. The lock ends with this block, before the calls below that are handed the whole
        // application state.
        auto settings = app->settings.lock();
        const chain::Network before = settings->network;
        auto applied = apply_settings_view(*settings, view);
        if (!applied) return std::unexpected(std::move(applied.error()));
        node = std::move(*applied);
        if (auto saved = save_settings(*settings, app->settings_dir); !saved)
            return std::unexpected(std::move(saved.error()));
        network_changed = settings->network != before;
    }

    // Pending previews and an unfinished setup belong to the old network's wallet, so they go
    // before the wallet is closed. The node configuration is not written to that wallet.
    if (network_changed) {
        app->previews.lock()->clear();
        *app->onboarding.lock() = std::nullopt;
        return install_wallet(app, std::nullopt);
    }
    // With no wallet open, saving the settings was all there was to do.
    if (!app->unlocked.load()) return {};

    auto stored = with_wallet(*app, std::nullopt, [&](wallet::Wallet& w) { return wallet::set_node_config(w, node); });
    if (!stored) return stored;
    auto coinbase = with_wallet_outcome(*app, std::nullopt, [&](wallet::Wallet& w) { return apply_coinbase_setting(*app, w); });
    if (!coinbase) return std::unexpected(std::move(coinbase.error()));
    // The outer result says whether the operation ran; the inner one is apply_coinbase_setting's
    // own answer, already a sentence for the user.
    if (!*coinbase) return *coinbase;
    // Clears what the worker reported about the previous node, so that it is not shown as the
    // state of the new one.
    app->view.lock()->status = WorkerStatus::starting_state();
    kick_worker(*app);
    return {};
}

CommandResult<std::string> node_test_body(AppState& app)
{
    wallet::RpcConfig endpoint;
    // A placeholder: both branches below assign the network.
    chain::Network network = chain::Network::Testnet;
    {
        const auto view = app.view.lock();
        if (view->wallet_network && view->node_config) {
            endpoint = *view->node_config;
            network = *view->wallet_network;
        } else {
            // The settings lock is taken while the view lock is held. Code that holds the settings
            // lock must therefore not wait for the view, or the two could block each other.
            const auto settings = app.settings.lock();
            network = settings->network;
            endpoint = node_endpoint(*settings);
        }
    }

    // Works on copies with both locks released, so a slow node does not hold up other users of the
    // view or settings.
    const wallet::NodeTestReport report = wallet::test_node(endpoint, network);
    SyncStatus line = report_status_line(endpoint, network, report);

    if (report.reached && report.chain_ok && !report.busy) {
        // The test says nothing about the wallet's sync, so that prefix is dropped. A label of
        // "Synced · A" with detail "B" on a public node ends the reply with ". A, B.".
        remove_all(line.label, "Synced \u00b7 ");
        std::string reply = "Connected to " + endpoint_phrase(endpoint) + ". " + line.label;
        if (!line.detail.empty()) reply += ", " + line.detail;
        return reply + ".";
    }
    // Covers an unreachable node, a wrong chain and a busy node; the report's own error text is
    // preferred over the status detail.
    return std::unexpected(line.label + ": " + report.error.value_or(line.detail));
}

CommandResult<std::string> wallet_rescan_body(AppState& app)
{
    auto start = with_wallet(app, std::nullopt,
                             [](wallet::Wallet& w) { return wallet::reset_sapling_scan(w, std::nullopt); });
    if (!start) return std::unexpected(std::move(start.error()));
    kick_worker(app);
    // The number shown is the start block the reset returned, not one chosen here.
    return "Rescanning from block " + format_thousands(*start) +
           ". The status at the bottom left shows the progress.";
}

}  // namespace app
