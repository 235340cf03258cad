#pragma once
// Sapling accounts of this chain for the node's tests, and a wallet that
// finds its notes through the wallet's own sync step against the node.

#include <array>
#include <string>

#include "protocol/src/sapling/address_encoding.hpp"
#include "protocol/src/sapling/zip32.hpp"
#include "tools/regtest_node/tests/node_fixture.hpp"
#include "wallet/src/sapling/sync_step.hpp"

namespace regtest::test {

inline protocol::sapling::ExtendedSpendingKey sapling_account(std::uint8_t tag)
{
    std::array<std::uint8_t, 32> seed{};
    seed.fill(tag);
    const std::uint32_t path[] = {32 | protocol::sapling::HARDENED, 1 | protocol::sapling::HARDENED,
                                  0 | protocol::sapling::HARDENED};
    return protocol::sapling::ExtendedSpendingKey::master(seed).derive_path(path);
}

inline std::string sapling_address_text(const protocol::sapling::PaymentAddress& address)
{
    return protocol::sapling::encode_payment_address(chain::network_params(chain::Network::Regtest).sapling_hrp,
                                                     address);
}

inline std::string default_address_text(const protocol::sapling::ExtendedSpendingKey& account)
{
    return sapling_address_text(account.to_diversifiable_full_viewing_key().default_address().second);
}

// Scans the node's chain from block 1 for the account's notes.
inline wallet::SaplingState scanned(const protocol::sapling::ExtendedSpendingKey& account, const std::string& url,
                                    std::uint32_t tip)
{
    wallet::SaplingState state = wallet::SaplingState::create(1);
    wallet::ScanProgress progress;
    auto client = client_for(url);
    const auto step = wallet::sync_sapling_step(state, chain::Network::Regtest,
                                                account.to_diversifiable_full_viewing_key(), client, tip, progress,
                                                std::nullopt);
    EXPECT_TRUE(step) << step.error().display();
    return state;
}

}  // namespace regtest::test
