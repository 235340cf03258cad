/*
 * Turns a stored preview into a signed transaction. confirm_preview takes the entry out of
 * wallet.previews, checks it, and hands its plan to sign_transparent or build_sapling by type.
 * Both test the plan's inputs again against the wallet's present state and return a Finished,
 * whose pending record is stored and saved before the signed bytes go back to the caller. A
 * preview that no longer fits ends in a preview_stale error.
 */
#include "wallet/src/wallet/confirm.hpp"

#include <algorithm>
#include <limits>
#include <set>

#include "chain_protocol/src/value/txid.hpp"
#include "platform/src/process.hpp"
#include "wallet/src/keys/transparent.hpp"
#include "wallet/src/sapling/proving_params.hpp"
#include "wallet/src/sapling/scan_state.hpp"
#include "wallet/src/shield/sapling_build.hpp"
#include "wallet/src/tx/transparent_sign.hpp"
#include "wallet/src/wallet/addresses.hpp"
#include "wallet/src/wallet/readiness.hpp"
#include "wallet/src/wallet/send_sync.hpp"
#include "wallet/src/wallet/wallet.hpp"

namespace wallet {

namespace {

// An age of exactly 600 seconds still passes.
inline constexpr std::uint64_t MAX_PREVIEW_AGE = 600;  // seconds

// Carries an error from a result of one type into a function returning another. The error is moved
// out, so the failed result must not be read afterwards.
template <class T>
std::unexpected<WalletError> pass_on(std::expected<T, WalletError>& failed)
{
    return std::unexpected(std::move(failed.error()));
}

std::unexpected<WalletError> stale(std::string why)
{
    return std::unexpected(WalletError::preview_stale(std::move(why)));
}

// The lookup holds a reference to the wallet, so it must not outlive it. Each call copies out one
// key, and only for an address that is asked for.
KeyLookup key_lookup_of(const Wallet& wallet)
{
    return [&wallet](std::string_view address) { return secret_for_address(wallet.key_map, std::string(address)); };
}

std::vector<std::string> outpoint_keys(std::span<const SpendableUtxo> inputs)
{
    std::vector<std::string> keys;
    keys.reserve(inputs.size());
    for (const auto& u : inputs) keys.push_back(outpoint_key(u));
    return keys;
}

// The record of a signed or built transaction; the caller adds what only
// its kind has.
PendingTx pending_record(const std::string& txid, std::span<const SpendableUtxo> inputs, const Preview& preview,
                         std::uint64_t amount, std::uint64_t fee, std::uint32_t expiry_height, std::uint64_t created)
{
    PendingTx pending;
    pending.txid = txid;
    pending.inputs = outpoint_keys(inputs);
    pending.to = preview.to;
    pending.amount = amount;
    pending.fee = fee;
    pending.expiry_height = expiry_height;
    pending.created = created;
    return pending;
}

struct Finished {
    std::string txid;
    std::vector<std::uint8_t> bytes;
    std::uint32_t expiry_height = 0;
    PendingTx pending;
};

// The steps run in a fixed order: check the inputs, issue and save the change address, then sign.
// A failure after the issue leaves that change index used up.
std::expected<Finished, WalletError> sign_transparent(Wallet& wallet, const StoredPreview& stored,
                                                      const TransparentPreviewPlan& planned, std::uint64_t now)
{
    const auto& plan = planned.plan;
    if (!inputs_still_spendable(plan.inputs, collect_spendable_outpoints(spendable_utxos(wallet))))
        return stale("an input was spent or is no longer spendable");

    std::optional<PubkeyHash> change_destination;
    if (plan.change != 0) {
        // issue_address takes the index from this counter, so the two must agree for the address
        // shown in the preview to come out. If the plan has 4 and another send has taken it, the
        // counter is at 5 and the preview is stale.
        if (planned.change_index != wallet.data.next_internal) return stale("change index moved");
        auto issued = issue_address(wallet, INTERNAL_CHAIN);
        if (!issued) return pass_on(issued);
        if (stored.preview.change_address != issued->second)
            return std::unexpected(WalletError::internal("change address mismatch"));
        // Saved before signing, so that no signed transaction pays to a change address whose index
        // the file does not yet count as taken.
        if (auto saved = save_wallet(wallet); !saved) return pass_on(saved);
        auto parsed = parse_t_address(wallet.data.network, issued->second);
        if (!parsed) return pass_on(parsed);
        change_destination = parsed->hash;
    }

    // The chain may have grown since the preview, so both heights are raised where needed but
    // never lowered. With a stored target of 101 and expiry of 121, a tip of 125 gives target 126
    // and expiry 127.
    const std::uint32_t tip = send_tip(wallet);
    const std::uint32_t target = std::max(height_plus(tip, 1), stored.target_height);
    const std::uint32_t expiry = std::max(stored.preview.expiry_height, height_plus(tip, 2));
    auto signed_tx =
        sign_transparent_tx(plan, target, expiry, planned.recipient, change_destination, key_lookup_of(wallet));
    if (!signed_tx) return pass_on(signed_tx);

    PendingTx pending =
        pending_record(signed_tx->txid, plan.inputs, stored.preview, plan.amount, plan.fee, expiry, now);
    pending.change = plan.change;
    pending.change_address = stored.preview.change_address;
    return Finished{signed_tx->txid, std::move(signed_tx->bytes), expiry, std::move(pending)};
}

std::expected<Finished, WalletError> build_sapling(Wallet& wallet, const StoredPreview& stored,
                                                   const SaplingPlan& plan, const ConfirmContext& context)
{
    // Unlike sign_transparent, this checks the inputs against all stored UTXOs less those held by
    // pending transactions, not against spendable_utxos.
    const auto stored_keys = collect_stored_outpoints(wallet.data.transparent.utxos);
    const auto held = pending_spent_outpoints(wallet.data.pending);
    const std::set<std::string> excluded(held.begin(), held.end());
    if (!inputs_spendable_not_excluded(plan.inputs, stored_keys, excluded))
        return stale("an input was spent or is no longer spendable");
    // The same list serves the check and the build, so the notes spent are the ones just found to
    // be unspent. The plan's notes are matched by nullifier.
    const auto current_notes = spendable_notes(wallet);
    if (!notes_still_unspent(planned_nullifiers(plan), current_notes))
        return stale("a shielded note was spent or is no longer spendable");

    if (!wallet.data.sapling) return std::unexpected(WalletError::internal("no sapling state"));
    // Taken from the present tree, not from the preview: a note's Merkle path must lead to the
    // root used as anchor.
    auto anchor = tree_anchor(*wallet.data.sapling);
    if (!anchor) return pass_on(anchor);
    // Parameters are loaded only after the cheaper checks have passed, so a stale preview costs
    // neither loading nor proving.
    auto params = context.load_params ? context.load_params() : load_sapling_params();
    if (!params) return pass_on(params);
    auto& pool = context.pool ? *context.pool : protocol::parallel::ThreadPool::global();
    auto built = build_sapling_tx(wallet.data.network, send_target_height(wallet), plan, current_notes, *anchor,
                                  wallet.keys, key_lookup_of(wallet), *params, pool);
    if (!built) return pass_on(built);

    PendingTx pending = pending_record(built->txid, plan.inputs, stored.preview, plan.amount, plan.fee,
                                       built->expiry_height, context.now);
    pending.nullifiers = planned_nullifiers(plan);
    // Without a recipient the amount stays in the wallet's own shielded funds and counts as change
    // too: amount 500 and change 20 give 520, but only 20 when there is a recipient.
    pending.shielded_change = plan.change + (plan.recipient ? 0 : plan.amount);
    return Finished{built->txid, std::move(built->bytes), built->expiry_height, std::move(pending)};
}

}  // namespace

ConfirmContext default_confirm_context()
{
    return ConfirmContext{platform::unix_seconds_now(), {}, nullptr};
}

std::expected<SignedTx, WalletError> confirm_preview(Wallet& wallet, const Preview& copy)
{
    return confirm_preview(wallet, copy, default_confirm_context());
}

std::expected<SignedTx, WalletError> confirm_preview(Wallet& wallet, const Preview& copy,
                                                     const ConfirmContext& context)
{
    // Extracting the entry first means that a preview can be confirmed only once: every return
    // below drops it unless it is put back. The node keeps the stored preview alive for the rest
    // of the function.
    auto entry = wallet.previews.extract(copy.id);
    if (entry.empty()) return stale("unknown preview id");
    const StoredPreview& stored = entry.mapped();
    // The caller's copy serves only for the id and this comparison; the work below uses the stored
    // preview and plan.
    if (stored.preview != copy) return stale("preview was modified");
    if (context.now != 0) {
        // If the clock was set back, the age counts as 0; the unsigned subtraction would otherwise
        // wrap to a huge age and refuse the preview.
        const std::uint64_t age = context.now > stored.created ? context.now - stored.created : 0;
        if (age > MAX_PREVIEW_AGE) return stale("preview older than 10 minutes");
    }

    // Not being caught up is the one refusal that keeps the preview: it can
    // be confirmed again once the wallet has caught up.
    auto ready = sync_if_asked(wallet);
    // Runs only when the sync step succeeded, so that an error from it is the one passed on.
    if (ready) ready = check_ready_to_send(wallet, context.now);
    if (!ready) {
        // The same node goes back with its creation time, so the age limit still runs from when
        // the preview was made.
        if (ready.error().kind() == WalletErrorKind::NotSynced) wallet.previews.insert(std::move(entry));
        return pass_on(ready);
    }

    // The branch must be chosen at compile time, since the two functions take different plan types
    // and each call compiles only for its own.
    auto finished = std::visit(
        [&](const auto& plan) -> std::expected<Finished, WalletError> {
            if constexpr (std::is_same_v<std::decay_t<decltype(plan)>, TransparentPreviewPlan>)
                return sign_transparent(wallet, stored, plan, context.now);
            else
                return build_sapling(wallet, stored, plan, context);
        },
        stored.plan);
    if (!finished) return pass_on(finished);

    // Once recorded, the inputs and notes count as spent, even when the save
    // fails: the record then lives in memory until the sync drops it.
    wallet.data.pending.push_back(std::move(finished->pending));
    // A failed save returns the error without the signed bytes, so the caller gets nothing to
    // broadcast that the file has no record of.
    if (auto saved = save_wallet(wallet); !saved) return pass_on(saved);
    return SignedTx{finished->txid, chain::to_hex(finished->bytes), stored.preview, finished->expiry_height};
}

}  // namespace wallet
