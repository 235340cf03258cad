#pragma once
// Signing a transparent plan into a version 5 transaction on Nu6 (one
// transparent bundle, lock time 0), and the comparison of the signed bytes
// with the plan before anything leaves the wallet.

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "chain_protocol/src/value/txid.hpp"
#include "platform/src/secret.hpp"
#include "protocol/src/transaction/builder.hpp"
#include "wallet/src/error.hpp"
#include "wallet/src/keys/transparent.hpp"
#include "wallet/src/tx/transparent_plan.hpp"

namespace wallet {

// The 32-byte secp256k1 secret key of a wallet address, or none.
using KeyLookup = std::function<std::optional<platform::SecretBytes>(std::string_view address)>;

struct SignedTransparentTx {
    std::string txid;  // display hex
    std::vector<std::uint8_t> bytes;
};

[[nodiscard]] std::expected<SignedTransparentTx, WalletError> sign_transparent_tx(
    const TransparentPlan& plan, std::uint32_t target_height, std::uint32_t expiry_height,
    const TransparentAddress& recipient, const std::optional<PubkeyHash>& change_address, const KeyLookup& key_lookup);

// Adds the plan's inputs in order: the key of each input's address (Internal
// "no key for " and the address without one), its value checked against
// MAX_MONEY, its txid read from display hex, and the input itself (Internal
// "input: " and the builder's text when refused).
[[nodiscard]] std::expected<void, WalletError> add_transparent_inputs(protocol::tx::TransparentBuilder& builder,
                                                                      std::span<const SpendableUtxo> inputs,
                                                                      const KeyLookup& key_lookup);

// Parses the signed bytes again and compares version, branch, bundles, input
// count, outputs and fee with the plan.
[[nodiscard]] std::expected<void, WalletError> check_signed_tx(std::span<const std::uint8_t> bytes,
                                                               const TransparentPlan& plan,
                                                               const TransparentAddress& recipient,
                                                               const std::optional<PubkeyHash>& change_address);

// 64 hex digits in display order (either case) to the id's bytes in hash
// order; anything else is Internal "bad txid " and the text as given.
[[nodiscard]] std::expected<chain::Hash32, WalletError> txid_from_hex(std::string_view text);

// The value, or Internal "amount out of range" above MAX_MONEY.
[[nodiscard]] std::expected<std::uint64_t, WalletError> check_money_range(std::uint64_t value);

// The output script paying a P2PKH or P2SH address.
std::vector<std::uint8_t> transparent_script(const TransparentAddress& address);

}  // namespace wallet
