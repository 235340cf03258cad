#include "tools/regtest_node/testing/sapling_spends.hpp"

#include "protocol/src/sapling/address_encoding.hpp"
#include "protocol/src/sapling_builder/builder.hpp"
#include "wallet/src/rpc/client.hpp"
#include "wallet/src/sapling/scan_state.hpp"
#include "wallet/src/sapling/sync_step.hpp"

namespace regtest::testing {

std::string sapling_address_text(const protocol::sapling::ExtendedSpendingKey& account)
{
    return protocol::sapling::encode_payment_address(chain::network_params(chain::Network::Regtest).sapling_hrp,
                                                     account.to_diversifiable_full_viewing_key().default_address().second);
}

std::expected<protocol::tx::SignedTransaction, std::string> pay_and_spend(
    TestNode& node, const protocol::sapling::ExtendedSpendingKey& account, const std::vector<std::uint64_t>& values,
    const protocol::sapling::PaymentAddress& payee, std::uint64_t amount)
{
    const std::string address = sapling_address_text(account);
    std::uint64_t total = 0;
    for (const std::uint64_t v : values) {
        if (auto paid = node.call("regtest_paysapling", {address, v}); !paid) return std::unexpected(paid.error().message);
        total += v;
    }
    auto tip = node.call("getblockcount");
    if (!tip) return std::unexpected(tip.error().message);
    const std::uint32_t height = tip->get<std::uint32_t>();

    wallet::SaplingState state = wallet::SaplingState::create(1);
    wallet::ScanProgress progress;
    auto client = wallet::RpcClient::create(wallet::RpcConfig{node.url(), std::nullopt, 30, wallet::RpcMode::Custom});
    if (!client) return std::unexpected(client.error().display());
    const auto step = wallet::sync_sapling_step(state, chain::Network::Regtest,
                                                account.to_diversifiable_full_viewing_key(), *client, height,
                                                progress, std::nullopt);
    if (!step) return std::unexpected(step.error().display());
    const auto anchor = wallet::tree_anchor(state);
    if (!anchor) return std::unexpected(anchor.error().display());

    protocol::sapling_builder::Builder builder(chain::ConsensusBranch::Nu6, height + 1, height + 40, *anchor);
    for (const auto& rec : state.tip->notes) {
        const auto note = wallet::note_from_record(rec);
        const auto witness = wallet::witness_from_record(rec);
        if (!note || !witness) return std::unexpected("unreadable note");
        if (auto added = builder.add_spend(account.expanded(), *note, witness->path()); !added)
            return std::unexpected(added.error().message);
    }
    protocol::sapling::Memo no_memo{};
    no_memo[0] = 0xF6;
    if (auto added = builder.add_output(account.expanded().ovk, payee, amount, no_memo); !added)
        return std::unexpected(added.error().message);
    const auto fee_before_change = builder.fee();
    // The change output does not change the fee while outputs do not
    // outnumber spends; otherwise the builder's check below reports it.
    const std::uint64_t fee = *fee_before_change;
    if (total < amount + fee) return std::unexpected("the notes do not cover the amount and the fee");
    const auto change_to = account.to_diversifiable_full_viewing_key().default_address().second;
    if (auto added = builder.add_output(account.expanded().ovk, change_to, total - amount - fee, no_memo); !added)
        return std::unexpected(added.error().message);
    auto built = builder.build(test_proving_parameters());
    if (!built) return std::unexpected(built.error().message);
    return std::move(*built);
}

}  // namespace regtest::testing
