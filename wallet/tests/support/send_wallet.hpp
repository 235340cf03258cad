#pragma once
// An open Regtest wallet made ready to send: caught up with a node that was
// checked just now at a chosen height, with UTXOs of its own addresses and
// real Sapling notes at that height.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/src/process.hpp"
#include "wallet/src/wallet/wallet.hpp"
#include "wallet/tests/support/fixtures.hpp"
#include "wallet/tests/support/send_fixtures.hpp"

namespace wallet_tests {

class SendWalletTest : public ScratchWalletTest {
protected:
    static constexpr std::uint32_t HEIGHT = 500;

    void SetUp() override
    {
        ScratchWalletTest::SetUp();
        auto w = wallet::restore_from_phrase(m_path, TEST_PASSPHRASE, TEST_PHRASE, chain::Network::Regtest,
                                             wallet::RpcConfig::own_node(chain::Network::Regtest), 1);
        ASSERT_TRUE(w) << w.error().display();
        m_wallet.emplace(std::move(*w));
        wallet().sync_before_send = false;
        catch_up(HEIGHT);
    }

    wallet::Wallet& wallet() { return *m_wallet; }

    // Node, scan tip and transparent height at `height`, the node checked now.
    void catch_up(std::uint32_t height, std::span<const NoteSpec> notes = {})
    {
        wallet::NodeStatus status;
        status.blocks = height;
        status.checked_at = platform::unix_seconds_now();
        status.chain = "regtest";
        wallet().node = status;
        wallet().data.transparent.height = height;
        wallet().data.sapling->tip = tip_with_notes(wallet().keys, height, notes);
    }

    const std::string& own_address(std::size_t i = 0) { return wallet().addresses.at(i); }

    void add_utxo(std::uint64_t value, std::uint32_t vout, std::optional<std::string> address = std::nullopt,
                  bool coinbase = false, std::uint32_t height = HEIGHT - 5, char txid_digit = 'a')
    {
        wallet::StoredUtxo u;
        u.utxo.address = address ? *address : own_address();
        u.utxo.txid = std::string(64, txid_digit);
        u.utxo.output_index = vout;
        u.utxo.script = "76a9";
        u.utxo.satoshis = value;
        u.utxo.height = height;
        u.coinbase = coinbase;
        wallet().data.transparent.utxos.push_back(u);
    }

    std::optional<wallet::Wallet> m_wallet;
};

}  // namespace wallet_tests
