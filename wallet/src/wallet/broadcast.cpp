/*
 * Sends a signed transaction to the node and, in a separate call, drops its pending record if the
 * node refused it. The error from the first call decides in the second whether the record goes.
 */
#include "wallet/src/wallet/broadcast.hpp"

#include <algorithm>

#include "wallet/src/rpc/methods.hpp"
#include "wallet/src/wallet/wallet.hpp"

namespace wallet {

std::expected<std::string, WalletError> broadcast_transaction(RpcConfig rpc, const SignedTx& signed_tx,
                                                              RpcClientOptions options)
{
    auto client = RpcClient::create(std::move(rpc), std::move(options));
    if (!client) return std::unexpected(std::move(client.error()));
    auto sent = send_raw_transaction(*client, signed_tx.raw_hex, signed_tx.txid);
    if (!sent) return std::unexpected(std::move(sent.error()));
    // The node has answered with a txid here, so a mismatch is reported as Internal, not Rpc:
    // forget_rejected_pending then keeps the pending record.
    if (*sent != signed_tx.txid)
        return std::unexpected(
            WalletError::internal("node returned txid " + *sent + ", expected " + signed_tx.txid));
    return std::move(*sent);
}

std::expected<void, WalletError> forget_rejected_pending(Wallet& wallet, std::string_view txid,
                                                         const WalletError& error)
{
    if (error.kind() != WalletErrorKind::Rpc) return {};
    std::erase_if(wallet.data.pending, [&](const PendingTx& p) { return p.txid == txid; });
    return save_wallet(wallet);
}

}  // namespace wallet
