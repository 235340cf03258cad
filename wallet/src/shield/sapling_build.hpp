#pragma once
// Building and proving a planned Sapling transaction with the protocol
// library's builder, against the wallet's scanned commitment tree, and the
// check that the built bytes pay exactly what the plan says: the outputs are
// decrypted again with the wallet's own outgoing viewing keys.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "chain_protocol/src/value/network.hpp"
#include "protocol/src/parallel/thread_pool.hpp"
#include "protocol/src/sapling_builder/builder.hpp"
#include "wallet/src/error.hpp"
#include "wallet/src/keys/sapling.hpp"
#include "wallet/src/records/sapling_records.hpp"
#include "wallet/src/shield/sapling_plan.hpp"
#include "wallet/src/tx/transparent_sign.hpp"

namespace wallet {

struct BuiltSaplingTx {
    std::string txid;  // display hex
    std::vector<std::uint8_t> bytes;
    std::uint32_t expiry_height = 0;
};

// A Sapling output as the check compares it: the 43-byte raw address and the value.
using SaplingOutputValue = std::pair<std::array<std::uint8_t, 43>, std::uint64_t>;

// Builds, proves and signs the plan for the target height (expiry 40 blocks
// later). `current_notes` are the wallet's spendable notes now; each planned
// note must be among them with a witness whose root is `anchor`. Transparent
// inputs are signed with the keys `key_lookup` gives; spends are authorised
// with the account's spending keys of both scopes. Nothing is kept on failure.
[[nodiscard]] std::expected<BuiltSaplingTx, WalletError> build_sapling_tx(
    chain::Network network, std::uint32_t target_height, const SaplingPlan& plan,
    std::span<const NoteRec> current_notes, const std::array<std::uint8_t, 32>& anchor,
    const SaplingAccountKeys& keys, const KeyLookup& key_lookup,
    const protocol::sapling_builder::ProvingParameters& params,
    protocol::parallel::ThreadPool& pool = protocol::parallel::ThreadPool::global());

// Reads the bytes again and compares version, branch, bundles, transparent
// inputs and outputs, the Sapling outputs recovered with the account's
// outgoing viewing keys, and the fee with the plan.
[[nodiscard]] std::expected<void, WalletError> check_built_sapling_tx(chain::Network network,
                                                                      std::span<const std::uint8_t> bytes,
                                                                      const SaplingPlan& plan,
                                                                      const SaplingAccountKeys& keys);

// Equal length and, element by element, the same address bytes and value.
bool same_sapling_outputs(std::span<const SaplingOutputValue> a, std::span<const SaplingOutputValue> b);

}  // namespace wallet
