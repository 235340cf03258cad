/*
 * Serves the wallet's transparent and shielded receive addresses, each with a QR code. The two
 * reading commands copy the address from the shared display cache; the two issuing commands run an
 * engine function on the wallet, write the result into the same cache and then render it. A
 * pointer to a ViewCache member selects the address kind, so each pair shares one helper. The
 * backup check comes first on all four paths.
 */
#include "app/src/commands/receive_commands.hpp"

#include <utility>

#include "app/src/commands/wallet_operation.hpp"
#include "app/src/qr/qr_render.hpp"
#include "app/src/worker/sync_worker.hpp"
#include "wallet/src/wallet/addresses.hpp"

namespace app {

namespace {

using AddressMember = std::string ViewCache::*;
using IssueAddress = std::expected<wallet::AddressInfo, wallet::WalletError> (*)(wallet::Wallet&);

// The address with its QR code; on a QR refusal the address is dropped.
CommandResult<AddressView> make_address_view(std::string address)
{
    auto qr = render_qr(address);
    if (!qr) return std::unexpected(std::move(qr.error()));
    return AddressView{std::move(address), qr->size, std::move(qr->modules)};
}

// The cached current address, never waiting for the wallet slot.
CommandResult<AddressView> cached_address(AppState& app, AddressMember member)
{
    if (auto guard = require_backup_checked(app); !guard) return std::unexpected(std::move(guard.error()));
    // The string is copied and the lock on the view ends with this statement, so the QR code is
    // rendered without holding it.
    std::string address = (*app.view.lock()).*member;
    // An empty cache field is taken to mean that no wallet is open.
    if (address.empty()) return std::unexpected(std::string(LOCKED_SENTENCE));
    return make_address_view(std::move(address));
}

// Issues the next address and makes it the cached current one until the
// next rebuild of the display cache.
CommandResult<std::string> issue_and_cache(AppState& app, IssueAddress issue, AddressMember member)
{
    if (auto guard = require_backup_checked(app); !guard) return std::unexpected(std::move(guard.error()));
    auto issued = with_wallet(app, std::nullopt, [&](wallet::Wallet& w) { return issue(w); });
    // A failed issue returns before the cache is touched, so the page keeps its previous address.
    if (!issued) return std::unexpected(std::move(issued.error()));
    (*app.view.lock()).*member = issued->address;
    return std::move(issued->address);
}

}  // namespace

CommandResult<AddressView> receive_address(AppState& app)
{
    return cached_address(app, &ViewCache::transparent_address);
}

CommandResult<AddressView> receive_shielded_address(AppState& app)
{
    return cached_address(app, &ViewCache::shielded_address);
}

CommandResult<AddressView> receive_new_address_body(AppState& app)
{
    auto address = issue_and_cache(app, &wallet::new_receive_address, &ViewCache::transparent_address);
    if (!address) return std::unexpected(std::move(address.error()));
    // Issuing and caching are already done here. If the QR code is then refused, the caller gets
    // an error, yet the new address remains the cached one.
    kick_worker(app);
    return make_address_view(std::move(*address));
}

CommandResult<AddressView> receive_new_shielded_address_body(AppState& app)
{
    auto address = issue_and_cache(app, &wallet::new_shielded_address, &ViewCache::shielded_address);
    if (!address) return std::unexpected(std::move(address.error()));
    return make_address_view(std::move(*address));
}

}  // namespace app
