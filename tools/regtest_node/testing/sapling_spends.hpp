#pragma once
// Sapling spends against a test node: notes paid to an account by the node,
// found by the wallet's own sync step, and spent by the protocol library's
// builder under the test proving parameters (test_proving_parameters).

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "protocol/src/sapling/zip32.hpp"
#include "protocol/src/transaction/builder.hpp"
#include "tools/regtest_node/testing/regtest_testing.hpp"

namespace regtest::testing {

// The account's default address as this chain writes it.
std::string sapling_address_text(const protocol::sapling::ExtendedSpendingKey& account);

// Pays one note of each value to the account (one block each), then builds
// a transaction at the next height that spends them all and pays `amount`
// to `payee`, the rest less the ZIP-317 fee back to the account. The node's
// chain is left with the notes mined and the transaction not sent.
[[nodiscard]] std::expected<protocol::tx::SignedTransaction, std::string> pay_and_spend(
    TestNode& node, const protocol::sapling::ExtendedSpendingKey& account, const std::vector<std::uint64_t>& values,
    const protocol::sapling::PaymentAddress& payee, std::uint64_t amount);

}  // namespace regtest::testing
