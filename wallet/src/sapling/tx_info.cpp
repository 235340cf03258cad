/*
 * Turns a parsed transaction into the wallet's history record, and a stored memo field into text.
 * The two functions share no state. Transparent data is taken over as read, while the receivers of
 * shielded outputs are found by opening each output with the key's outgoing viewing key.
 */
#include "wallet/src/sapling/tx_info.hpp"

#include <algorithm>
#include <variant>

#include "chain_protocol/src/memo/memo.hpp"
#include "chain_protocol/src/value/txid.hpp"
#include "protocol/src/sapling/note_encryption.hpp"
#include "wallet/src/keys/sapling.hpp"
#include "wallet/src/keys/transparent.hpp"

namespace wallet {

namespace ps = protocol::sapling;

TxInfo tx_info_from(chain::Network network, const protocol::tx::ReadTx& read, std::optional<std::uint32_t> height,
                    std::optional<std::int64_t> time, const ps::DiversifiableFullViewingKey& key)
{
    const protocol::tx::Transaction& tx = read.tx;
    TxInfo info;
    info.txid = chain::txid_hex(read.txid);
    info.height = height;
    info.time = time;

    info.coinbase = tx.is_coinbase();
    // A coinbase input refers to no earlier output, so the record of a coinbase lists no inputs.
    if (!info.coinbase) {
        for (const auto& in : tx.inputs) info.inputs.emplace_back(chain::txid_hex(in.prevout.txid), in.prevout.index);
    }
    for (const auto& out : tx.outputs) info.outputs.emplace_back(out.value, script_address(network, out.script_pubkey));

    if (tx.sapling) {
        info.sapling_spends = static_cast<std::uint32_t>(tx.sapling->spends.size());
        info.sapling_value_balance = tx.sapling->value_balance;
        for (const auto& output : tx.sapling->outputs) {
            auto recovered = ps::try_output_recovery(key.ovk(), ps::output_view(output), ps::Zip212::Enforced);
            // An output made under another key does not open, which is normal and no error; one of
            // value zero pays nobody.
            if (!recovered || recovered->note.value() == 0) continue;
            const ps::PaymentAddress& to = recovered->note.recipient();
            if (key.decrypt_diversifier(to)) continue;  // our own address, change included
            info.sent_to.emplace_back(sapling_address_text(network, to), recovered->note.value());
        }
    }
    return info;
}

std::optional<std::string> memo_from_hex(std::string_view hex)
{
    auto bytes = chain::from_hex(hex);
    // The size is tested before the copy, which could otherwise run past the fixed field. Shorter
    // input keeps the zero bytes behind it: "6869" sets two bytes and leaves 510 zeros.
    if (!bytes || bytes->size() > chain::MEMO_SIZE) return std::nullopt;
    chain::EncodedMemo field{};
    std::copy(bytes->begin(), bytes->end(), field.begin());
    auto decoded = chain::decode_memo(field);
    if (!decoded) return std::nullopt;
    if (const auto* text = std::get_if<chain::DecodedMemo::Text>(&decoded->value)) return text->text;
    return std::nullopt;
}

}  // namespace wallet
