#pragma once
// Sending a confirmed transaction to the node, without the wallet lock, and
// forgetting its pending record again when the node refused it.

#include <expected>
#include <string>
#include <string_view>

#include "wallet/src/error.hpp"
#include "wallet/src/records/rpc_config.hpp"
#include "wallet/src/rpc/client.hpp"
#include "wallet/src/wallet/confirm.hpp"

namespace wallet {

struct Wallet;

// sendrawtransaction once, through a client built from a copy of the
// settings. The node's own refusal is Rpc; "already exists in mempool"
// counts as sent. The txid the node reports must equal the wallet's to the
// byte, else Internal "node returned txid <node's>, expected <wallet's>".
// Touches no Wallet: call it without the wallet lock.
[[nodiscard]] std::expected<std::string, WalletError> broadcast_transaction(RpcConfig rpc, const SignedTx& signed_tx,
                                                                            RpcClientOptions options = {});

// After a failed broadcast: only a JSON-RPC refusal (Rpc) removes the pending
// transactions with this txid and saves the wallet, also when none matched.
// Any other failure leaves everything as it was: the transaction may have
// reached the node.
[[nodiscard]] std::expected<void, WalletError> forget_rejected_pending(Wallet& wallet, std::string_view txid,
                                                                       const WalletError& error);

}  // namespace wallet
