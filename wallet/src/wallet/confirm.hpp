#pragma once
// Confirming a preview: the engine's own copy is taken out of the preview
// map, compared with the caller's, checked for age, readiness and inputs
// still spendable, then signed (transparent plans) or built and proved
// (Sapling plans), recorded as a pending transaction and saved. The result
// is broadcast later without the wallet lock.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>

#include "protocol/src/parallel/thread_pool.hpp"
#include "protocol/src/sapling_builder/builder.hpp"
#include "wallet/src/error.hpp"
#include "wallet/src/wallet/preview_record.hpp"

namespace wallet {

struct Wallet;

struct SignedTx {
    std::string txid;     // display hex, as the wallet computed it
    std::string raw_hex;  // the serialized transaction, lowercase hex
    Preview preview;      // the preview that was confirmed
    std::uint32_t expiry_height = 0;

    bool operator==(const SignedTx&) const = default;
};

using ParamsLoader = std::function<std::expected<protocol::sapling_builder::ProvingParameters, WalletError>()>;

// What a confirmation takes from its surroundings.
struct ConfirmContext {
    std::uint64_t now = 0;     // unix seconds; 0 when the clock reads before 1970 (no age check)
    ParamsLoader load_params;  // empty: load_sapling_params() from this machine's folders
    protocol::parallel::ThreadPool* pool = nullptr;  // for proving; none: the shared pool
};

// The clock of this machine, its parameter folders and the shared pool.
ConfirmContext default_confirm_context();

// A confirmation that fails uses the preview up, except a NotSynced refusal
// of the sync or readiness check, which puts it back unchanged.
[[nodiscard]] std::expected<SignedTx, WalletError> confirm_preview(Wallet& wallet, const Preview& copy);
[[nodiscard]] std::expected<SignedTx, WalletError> confirm_preview(Wallet& wallet, const Preview& copy,
                                                                   const ConfirmContext& context);

}  // namespace wallet
