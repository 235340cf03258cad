/*
 * Turns a SaplingPlan into a signed and proved transaction and returns it only after its bytes
 * have been read back and compared with the plan. build_sapling_tx first checks that the plan
 * balances, then fills one builder with transparent inputs, note spends, payments and change,
 * compares the builder's fee with the planned one, and only then builds. check_built_sapling_tx
 * works from the finished bytes, the plan and the keys, not from the builder's state. Planned
 * notes are named by nullifier, and add_spends looks up their current records.
 */
#include "wallet/src/shield/sapling_build.hpp"

#include <algorithm>
#include <limits>
#include <optional>

#include "chain_protocol/src/memo/memo.hpp"
#include "chain_protocol/src/value/consensus.hpp"
#include "chain_protocol/src/value/txid.hpp"
#include "protocol/src/transaction/transaction.hpp"
#include "wallet/src/keys/transparent.hpp"
#include "wallet/src/sapling/scan_state.hpp"

namespace wallet {

namespace {

namespace ps = protocol::sapling;
namespace ptx = protocol::tx;
namespace sb = protocol::sapling_builder;
using i128 = __int128;

std::unexpected<WalletError> internal(std::string text)
{
    return std::unexpected(WalletError::internal(std::move(text)));
}

// The memo field of a planned Sapling output: at most 512 bytes of hex,
// zero-padded.
std::expected<ps::Memo, WalletError> memo_field(const std::string& hex)
{
    auto bytes = chain::from_hex(hex);
    if (!bytes || bytes->size() > chain::MEMO_SIZE) return internal("memo");
    ps::Memo memo{};
    std::copy(bytes->begin(), bytes->end(), memo.begin());
    return memo;
}

// The plan may be older than the notes: a note spent or dropped since then gives null. The pointer
// refers into the caller's span and holds only as long as those records.
const NoteRec* find_unspent(std::span<const NoteRec> notes, const std::string& nullifier)
{
    for (const NoteRec& n : notes)
        if (n.nullifier == nullifier && !n.spent_in) return &n;
    return nullptr;
}

// Call it only on a result that holds an error, because error() on one that holds a value is
// undefined. The error is moved out, so the failed result is not to be read again.
template <class T>
std::unexpected<WalletError> pass_on(std::expected<T, WalletError>& failed)
{
    return std::unexpected(std::move(failed.error()));
}

// Spends the planned notes in plan order. The first failure returns at once and leaves the builder
// partly filled, so the caller must drop it.
std::expected<void, WalletError> add_spends(sb::Builder& builder, const SaplingPlan& plan,
                                            std::span<const NoteRec> current_notes,
                                            const std::array<std::uint8_t, 32>& anchor,
                                            const SaplingAccountKeys& keys)
{
    for (const PlannedNote& planned : plan.notes) {
        const NoteRec* record = find_unspent(current_notes, planned.nullifier);
        if (!record) return internal("a shielded note is no longer spendable");
        auto witness = witness_from_record(*record);
        if (!witness) return pass_on(witness);
        // All Sapling spends of a version 5 transaction share one anchor, which the builder was
        // given at its start. A witness taken at another tree state has another root, and its
        // spend could not be proved against that anchor.
        if (witness->root() != anchor) return internal("note witness does not match the anchor");
        const auto path = witness->path();
        if (path.siblings.empty()) return internal("empty witness");
        auto note = note_from_record(*record);
        if (!note) return pass_on(note);
        // Notes of the internal scope, such as change, belong to another spending key than notes
        // received at external addresses, and the wrong key could not authorise the spend.
        const auto& key = record->internal ? keys.internal_spending_key.expanded() : keys.spending_key.expanded();
        if (auto added = builder.add_spend(key, *note, path); !added)
            return internal("spend: " + added.error().message);
    }
    return {};
}

// Adds what the plan pays except its change, which build_sapling_tx adds itself.
// check_built_sapling_tx derives its expected outputs by the same rules, so a new address, value
// or order here has to be matched there.
std::expected<void, WalletError> add_payments(sb::Builder& builder, chain::Network network, const SaplingPlan& plan,
                                              const SaplingAccountKeys& keys)
{
    // A plan without a recipient moves plan.amount to the wallet's own change address. The output
    // is made under the internal outgoing viewing key, and the check recovers it in that scope.
    if (!plan.recipient) {
        const auto internal_keys = scope_keys(keys, Scope::Internal);
        if (auto v = check_money_range(plan.amount); !v) return pass_on(v);
        if (auto added = builder.add_output(internal_keys.outgoing_viewing_key, sapling_change_address(keys),
                                            plan.amount, chain::empty_memo());
            !added)
            return internal("output: " + added.error().message);
        return {};
    }
    // Payments carry the external outgoing viewing key, the one tx_info_from opens outputs with
    // when it lists what was sent; under another key they would be missing from that record.
    const auto external_keys = scope_keys(keys, Scope::External);
    for (const auto& [recipient, amount] : planned_outputs(plan)) {
        if (recipient.is_sapling()) {
            auto address = sapling_address_from_text(network, recipient.address);
            if (!address) return pass_on(address);
            auto memo = memo_field(recipient.memo_hex);
            if (!memo) return pass_on(memo);
            if (auto v = check_money_range(amount); !v) return pass_on(v);
            if (auto added = builder.add_output(external_keys.outgoing_viewing_key, *address, amount, *memo); !added)
                return internal("output: " + added.error().message);
        } else {
            auto address = parse_t_address(network, recipient.address);
            if (!address) return pass_on(address);
            if (auto v = check_money_range(amount); !v) return pass_on(v);
            if (auto added = builder.transparent().add_output(transparent_script(*address), amount); !added)
                return internal("output: " + added.error().message);
        }
    }
    return {};
}

// Sorted by address bytes, then value.
void sort_outputs(std::vector<SaplingOutputValue>& outputs)
{
    // Equal entries are kept, so two payments of the same value to one address must also be
    // recovered twice.
    std::sort(outputs.begin(), outputs.end());
}

}  // namespace

std::expected<BuiltSaplingTx, WalletError> build_sapling_tx(chain::Network network, std::uint32_t target_height,
                                                            const SaplingPlan& plan,
                                                            std::span<const NoteRec> current_notes,
                                                            const std::array<std::uint8_t, 32>& anchor,
                                                            const SaplingAccountKeys& keys,
                                                            const KeyLookup& key_lookup,
                                                            const sb::ProvingParameters& params,
                                                            protocol::parallel::ThreadPool& pool)
{
    // 128 bits hold these sums without overflow, where 64-bit amounts could wrap and seem to
    // balance. Example: notes of 100,000 match a payment of 60,000, change of 25,000 and a fee of
    // 15,000.
    i128 in = 0;
    i128 out = i128{plan.amount} + plan.change + plan.fee;
    for (const auto& u : plan.inputs) in += u.value;
    for (const auto& n : plan.notes) in += n.value;
    for (const auto& extra : plan.extra_outputs) out += extra.second;
    if (in != out) return internal("shielded plan does not balance");
    if (plan.fee > FEE_CAP) return std::unexpected(WalletError::fee_cap_exceeded(plan.fee, FEE_CAP));

    sb::Builder builder(chain::branch_for_height(target_height), target_height, sapling_expiry_height(target_height), anchor);
    if (auto added = add_transparent_inputs(builder.transparent(), plan.inputs, key_lookup); !added)
        return pass_on(added);
    if (auto added = add_spends(builder, plan, current_notes, anchor, keys); !added) return pass_on(added);
    if (auto added = add_payments(builder, network, plan, keys); !added) return pass_on(added);
    if (plan.change != 0) {
        if (auto v = check_note_value(plan.change); !v) return pass_on(v);
        const auto internal_keys = scope_keys(keys, Scope::Internal);
        if (auto added = builder.add_output(internal_keys.outgoing_viewing_key, sapling_change_address(keys),
                                            plan.change, chain::empty_memo());
            !added)
            return internal("change: " + added.error().message);
    }

    // Asked only after the inputs and outputs are in the builder, because the fee depends on them,
    // and before build, so that a plan with another fee fails without the work of proving.
    auto fee = builder.fee();
    if (!fee) return internal("fee: " + fee.error().message);
    if (*fee != plan.fee)
        return internal("fee " + std::to_string(plan.fee) + " differs from ZIP-317 fee " + std::to_string(*fee));

    auto built = builder.build(params, pool);
    if (!built) return internal("build: " + built.error().message);

    if (auto ok = check_built_sapling_tx(network, built->bytes, plan, keys); !ok) return pass_on(ok);
    return BuiltSaplingTx{chain::txid_hex(built->txid), std::move(built->bytes), built->tx.expiry_height};
}

std::expected<void, WalletError> check_built_sapling_tx(chain::Network network, std::span<const std::uint8_t> bytes,
                                                        const SaplingPlan& plan, const SaplingAccountKeys& keys)
{
    auto read = ptx::read_transaction(bytes, chain::ConsensusBranch::Nu6);
    if (!read) return internal("reparse: " + read.error().message);
    const ptx::Transaction& tx = read->tx;

    if (tx.version != 5 || tx.consensus_branch_id != chain::branch_id(chain::ConsensusBranch::Nu6))
        return internal("wrong version/branch");
    if (tx.orchard) return internal("unexpected Orchard bundle");
    if (tx.inputs.size() != plan.inputs.size()) return internal("transparent input count mismatch");

    const auto outputs = planned_outputs(plan);
    std::vector<ptx::TxOut> expected_transparent;
    for (const auto& [recipient, amount] : outputs) {
        if (recipient.is_sapling()) continue;
        auto address = parse_t_address(network, recipient.address);
        if (!address) return pass_on(address);
        expected_transparent.push_back(ptx::TxOut{amount, transparent_script(*address)});
    }
    // Compared position by position, so the builder must keep transparent outputs in the order of
    // planned_outputs.
    if (expected_transparent != tx.outputs) return internal("transparent outputs differ from the plan");

    const auto change_bytes = sapling_change_address(keys).to_bytes();
    std::vector<SaplingOutputValue> expected_sapling;
    for (const auto& [recipient, amount] : outputs) {
        if (!recipient.is_sapling()) continue;
        auto address = sapling_address_from_text(network, recipient.address);
        if (!address) return pass_on(address);
        expected_sapling.emplace_back(address->to_bytes(), amount);
    }
    if (!plan.recipient) expected_sapling.emplace_back(change_bytes, plan.amount);
    if (plan.change != 0) expected_sapling.emplace_back(change_bytes, plan.change);

    std::vector<SaplingOutputValue> decrypted;
    // Payments and change were made under different outgoing viewing keys, so both scopes are
    // tried. Zero-value outputs are left out, since padding a bundle can add such dummies. An
    // output that neither key opens is not listed, but its value lowers the value balance and so
    // the fee worked out below.
    for (const Scope scope : {Scope::External, Scope::Internal}) {
        const auto scope_key = scope_keys(keys, scope);
        for (const auto& recovered : collect_sapling_outputs(tx, scope_key.outgoing_viewing_key))
            if (recovered && recovered->note.value() != 0)
                decrypted.emplace_back(recovered->recipient.to_bytes(), recovered->note.value());
    }
    sort_outputs(expected_sapling);
    sort_outputs(decrypted);
    if (!same_sapling_outputs(expected_sapling, decrypted)) return internal("shielded outputs differ from the plan");

    // The Sapling value balance is what leaves the shielded pool, spends minus outputs. With
    // 100,000 spent and 85,000 paid to shielded outputs it is 15,000; with no transparent side,
    // that is the fee.
    i128 fee = tx.sapling ? tx.sapling->value_balance : 0;
    for (const auto& u : plan.inputs) fee += u.value;
    for (const auto& o : tx.outputs) fee -= o.value;
    if (fee != i128{plan.fee} || plan.fee > FEE_CAP) {
        // The standard to_string has no 128-bit overload, so the sign is written apart and the
        // magnitude is narrowed to 64 bits.
        const auto shown = fee < 0 ? "-" + std::to_string(static_cast<std::uint64_t>(-fee))
                                   : std::to_string(static_cast<std::uint64_t>(fee));
        return internal("fee after build is " + shown + ", plan says " + std::to_string(plan.fee));
    }
    return {};
}

// Position counts, so lists in different orders must be sorted first.
bool same_sapling_outputs(std::span<const SaplingOutputValue> a, std::span<const SaplingOutputValue> b)
{
    return std::ranges::equal(a, b);
}

}  // namespace wallet
