/*
 * Derives an account's Sapling keys from the seed and answers the wallet's needs from them:
 * addresses, change, viewing keys per scope, and recovery of sent outputs. sapling_account_key
 * comes first, as the address and scope functions take its result. The scope functions all go
 * through viewing_key_for_scope, so the choice between external and internal keys is made in one
 * place. Recovery needs only an outgoing viewing key, such as the one scope_keys returns.
 */
#include "wallet/src/keys/sapling.hpp"

#include "platform/src/secret.hpp"
#include "protocol/src/sapling/address_encoding.hpp"

namespace wallet {

namespace ps = protocol::sapling;

// Declaring a destructor suppresses the implicit move, so handing the struct on copies it, and
// each copy wipes its own bytes.
SaplingAccountKeys::~SaplingAccountKeys()
{
    platform::wipe(diversifier_key.data(), diversifier_key.size());
}

ScopeKeys::~ScopeKeys()
{
    platform::wipe(outgoing_viewing_key.data(), outgoing_viewing_key.size());
}

RecoveredSaplingOutput::~RecoveredSaplingOutput()
{
    platform::wipe(memo.data(), memo.size());
}

SaplingAccountKeys sapling_account_key(chain::Network network, std::span<const std::uint8_t> seed)
{
    const std::uint32_t path[] = {32 | ps::HARDENED, chain::network_params(network).coin_type | ps::HARDENED,
                                  0 | ps::HARDENED};
    // Every copy of a key part lives in an object that wipes it when released.
    const auto account = ps::ExtendedSpendingKey::master(seed).derive_path(path);
    // The members are filled by position. The first two have the same type, so swapping them would
    // still compile.
    return SaplingAccountKeys{account, account.derive_internal(), account.to_diversifiable_full_viewing_key(),
                              account.diversifier_key()};
}

std::expected<SaplingAddressAt, WalletError> sapling_address_at(const SaplingAccountKeys& keys, DiversifierIndex start)
{
    if (start >= ps::DIVERSIFIER_INDEX_END) return std::unexpected(WalletError::internal("diversifier index"));
    auto found = keys.viewing_key.find_address(start);
    if (!found) return std::unexpected(WalletError::internal("no diversifier found"));
    // The index found may lie above start. If a search from 0 finds 3, the search for the
    // following address must start at 4.
    return SaplingAddressAt{found->first, found->second};
}

ps::DiversifiableFullViewingKey viewing_key_for_scope(const SaplingAccountKeys& keys, Scope scope)
{
    // The internal key is derived anew on each call, while the external one is returned as stored.
    return scope == Scope::External ? keys.viewing_key : keys.viewing_key.derive_internal();
}

ps::PaymentAddress sapling_change_address(const SaplingAccountKeys& keys)
{
    return viewing_key_for_scope(keys, Scope::Internal).default_address().second;
}

ScopeKeys scope_keys(const SaplingAccountKeys& keys, Scope scope)
{
    const auto dfvk = viewing_key_for_scope(keys, scope);
    return {dfvk.fvk(), dfvk.ovk()};
}

std::string sapling_address_text(chain::Network network, const ps::PaymentAddress& address)
{
    return ps::encode_payment_address(chain::network_params(network).sapling_hrp, address);
}

std::expected<ps::PaymentAddress, WalletError> sapling_address_from_text(chain::Network network,
                                                                         std::string_view text)
{
    auto address = ps::decode_payment_address(chain::network_params(network).sapling_hrp, text);
    if (!address) return std::unexpected(WalletError::invalid_address(std::string(text)));
    return *address;
}

std::vector<std::optional<RecoveredSaplingOutput>> collect_sapling_outputs(std::span<const ps::OutputView> outputs,
                                                                          const ps::OutgoingViewingKey& ovk)
{
    std::vector<std::optional<RecoveredSaplingOutput>> out;
    // Reserving up front keeps the vector from growing, which would copy entries with their memos
    // to new storage.
    out.reserve(outputs.size());
    for (const auto& output : outputs) {
        auto recovered = ps::try_output_recovery(ovk, output, ps::Zip212::Enforced);
        if (!recovered) {
            // An empty entry keeps positions aligned: if only the second of three outputs fails,
            // entries 0 and 2 hold values and entry 1 is empty.
            out.emplace_back();
            continue;
        }
        out.emplace_back(RecoveredSaplingOutput{recovered->note, recovered->note.recipient(), recovered->memo});
    }
    return out;
}

}  // namespace wallet

namespace wallet {

std::vector<std::optional<RecoveredSaplingOutput>> collect_sapling_outputs(const protocol::tx::Transaction& tx,
                                                                          const ps::OutgoingViewingKey& ovk)
{
    std::vector<ps::OutputView> views;
    // A transaction without a Sapling part leaves views empty, so the result is an empty vector
    // and not an error.
    if (tx.sapling)
        for (const auto& output : tx.sapling->outputs) views.push_back(ps::output_view(output));
    return collect_sapling_outputs(views, ovk);
}

}  // namespace wallet
