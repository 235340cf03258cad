/*
 * Turns a transparent plan into signed transaction bytes and their id. Signing validates the plan,
 * fetches a key for each input, adds the recipient's output and then any change, and lets the
 * builder sign. The finished bytes are then parsed again and compared with the plan, and the
 * result is returned only if they agree. A failure at any step ends the call with an error and no
 * transaction.
 */
#include "wallet/src/tx/transparent_sign.hpp"

#include <cstdio>

#include "chain_protocol/src/value/amount.hpp"
#include "chain_protocol/src/value/consensus.hpp"
#include "protocol/src/transaction/builder.hpp"
#include "protocol/src/transaction/transaction.hpp"

namespace wallet {

namespace {

std::unexpected<WalletError> internal(std::string text)
{
    return std::unexpected(WalletError::internal(std::move(text)));
}

std::string branch_hex(std::uint32_t id)
{
    // Sixteen bytes are enough: "0x", at most eight hex digits and the terminator take eleven.
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%x", id);
    return buf;
}

}  // namespace

std::expected<chain::Hash32, WalletError> txid_from_hex(std::string_view text)
{
    auto id = chain::txid_from_hex(text);
    if (!id) return internal("bad txid " + std::string(text));
    return *id;
}

// validate_plan checks balance and fee but not the money limit, so signing applies this to each
// input, the amount and the change.
std::expected<std::uint64_t, WalletError> check_money_range(std::uint64_t value)
{
    if (value > chain::MAX_MONEY) return internal("amount out of range");
    return value;
}

std::vector<std::uint8_t> transparent_script(const TransparentAddress& address)
{
    // Every kind other than P2SH gets the P2PKH script. Copying into a vector gives both kinds one
    // return type.
    if (address.kind == TransparentKind::P2sh) {
        const auto s = p2sh_script(address.hash);
        return {s.begin(), s.end()};
    }
    const auto s = p2pkh_script(address.hash);
    return {s.begin(), s.end()};
}

// Adds the inputs in plan order, each with the key found for its address. An error can leave
// earlier inputs in the builder, so the caller must then discard it, as sign_transparent_tx does
// by returning.
std::expected<void, WalletError> add_transparent_inputs(protocol::tx::TransparentBuilder& builder,
                                                        std::span<const SpendableUtxo> inputs,
                                                        const KeyLookup& key_lookup)
{
    for (const auto& input : inputs) {
        std::optional<platform::SecretBytes> key;
        // An empty lookup is not called; it ends in the same "no key" error as an address without
        // a key.
        if (key_lookup) key = key_lookup(input.address);
        if (!key) return internal("no key for " + input.address);
        if (auto v = check_money_range(input.value); !v) return std::unexpected(std::move(v.error()));
        auto txid = txid_from_hex(input.txid);
        if (!txid) return std::unexpected(std::move(txid.error()));
        if (auto added = builder.add_p2pkh_input(protocol::tx::OutPoint{*txid, input.vout}, input.value, key->span());
            !added)
            return internal("input: " + added.error().message);
    }
    return {};
}

std::expected<SignedTransparentTx, WalletError> sign_transparent_tx(const TransparentPlan& plan,
                                                                    std::uint32_t target_height,
                                                                    std::uint32_t expiry_height,
                                                                    const TransparentAddress& recipient,
                                                                    const std::optional<PubkeyHash>& change_address,
                                                                    const KeyLookup& key_lookup)
{
    // Runs before any key is looked up, so a plan that fails validation touches no secret.
    if (auto ok = validate_plan(plan); !ok) return std::unexpected(std::move(ok.error()));

    const auto branch = chain::branch_for_height(target_height);
    // Only Nu6 is accepted, and check_signed_tx parses with that same fixed branch. Supporting
    // another branch means changing both places.
    if (branch != chain::ConsensusBranch::Nu6) return internal("unexpected branch id " + branch_hex(chain::branch_id(branch)));

    // The builder copies each key into wiped storage; the looked-up copy is
    // wiped when it goes out of scope.
    protocol::tx::TransparentBuilder builder(branch, expiry_height);
    if (auto added = add_transparent_inputs(builder, plan.inputs, key_lookup); !added)
        return std::unexpected(std::move(added.error()));

    if (auto v = check_money_range(plan.amount); !v) return std::unexpected(std::move(v.error()));
    // The recipient's output goes in first and change second; check_signed_tx compares outputs by
    // position and depends on this order.
    if (auto added = builder.add_output(transparent_script(recipient), plan.amount); !added)
        return internal("output: " + added.error().message);

    // A plan without change, such as a sweep, needs no change address.
    if (plan.change != 0) {
        if (!change_address) return internal("change without change address");
        if (auto v = check_money_range(plan.change); !v) return std::unexpected(std::move(v.error()));
        const auto script = p2pkh_script(*change_address);
        if (auto added = builder.add_output(script, plan.change); !added)
            return internal("change: " + added.error().message);
    }

    if (builder.inputs().empty() && builder.outputs().empty()) return internal("empty bundle");

    // build() assembles the version 5 transaction, signs every input over its
    // ZIP-244 digest, writes the bytes and computes the id.
    auto signed_tx = builder.build();
    if (!signed_tx) return internal("signing: " + signed_tx.error().message);

    // The check reads the serialized bytes rather than the builder's state, so it covers what
    // would actually be sent.
    if (auto ok = check_signed_tx(signed_tx->bytes, plan, recipient, change_address); !ok)
        return std::unexpected(std::move(ok.error()));
    return SignedTransparentTx{chain::txid_hex(signed_tx->txid), std::move(signed_tx->bytes)};
}

std::expected<void, WalletError> check_signed_tx(std::span<const std::uint8_t> bytes, const TransparentPlan& plan,
                                                 const TransparentAddress& recipient,
                                                 const std::optional<PubkeyHash>& change_address)
{
    auto read = protocol::tx::read_transaction(bytes, chain::ConsensusBranch::Nu6);
    if (!read) return internal("reparse: " + read.error().message);
    const auto& tx = read->tx;

    if (tx.version != 5 || tx.consensus_branch_id != chain::branch_id(chain::ConsensusBranch::Nu6))
        return internal("reparsed tx has wrong version/branch");
    // The plan describes transparent value only. Value moving through a shielded part would not
    // appear in the sums below.
    if (tx.sapling || tx.orchard || tx.sprout) return internal("unexpected shielded data");
    if (!tx.has_transparent()) return internal("no transparent bundle");
    if (tx.inputs.size() != plan.inputs.size()) return internal("input count mismatch");

    // The expected outputs are rebuilt from the plan and addresses, independently of the builder,
    // and must match in value and script.
    std::vector<protocol::tx::TxOut> expected;
    expected.push_back({plan.amount, transparent_script(recipient)});
    if (plan.change != 0) {
        if (!change_address) return internal("change without change address");
        const auto script = p2pkh_script(*change_address);
        expected.push_back({plan.change, {script.begin(), script.end()}});
    }
    if (tx.outputs.size() != expected.size()) return internal("output count mismatch");
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (tx.outputs[i] != expected[i]) return internal("output mismatch after signing");

    std::uint64_t in_sum = 0;
    std::uint64_t out_sum = 0;
    bool wrapped = false;
    // Input values come from the plan because a serialized transparent input names an outpoint and
    // carries no value.
    for (const auto& u : plan.inputs) wrapped |= __builtin_add_overflow(in_sum, u.value, &in_sum);
    for (const auto& o : tx.outputs) wrapped |= __builtin_add_overflow(out_sum, o.value, &out_sum);
    // The order test comes before the subtraction, which would otherwise wrap. Inputs of 110030
    // and a single output of 100000 must go with a plan fee of 10030, dust included.
    if (wrapped || in_sum < out_sum || in_sum - out_sum != plan.fee || plan.fee > FEE_CAP)
        return internal("fee mismatch after signing");
    return {};
}

}  // namespace wallet
