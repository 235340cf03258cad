/*
 * Plans outgoing transactions and files each plan in wallet.previews under a new id, returning the
 * figures to show. The entry points share one order: check the addresses given, run prologue (an
 * optional sync, then the readiness check), collect spendable funds, plan, store. Funds must be
 * read after prologue, because a sync can change them. The two store functions are the only places
 * that write to the preview map, so a step that fails earlier leaves no preview behind.
 */
#include "wallet/src/wallet/preview.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "chain_protocol/src/value/txid.hpp"
#include "platform/src/process.hpp"
#include "platform/src/random.hpp"
#include "platform/src/text.hpp"
#include "wallet/src/keys/sapling.hpp"
#include "wallet/src/sapling/tx_info.hpp"
#include "wallet/src/shield/recipient.hpp"
#include "wallet/src/wallet/readiness.hpp"
#include "wallet/src/wallet/send_sync.hpp"
#include "wallet/src/wallet/wallet.hpp"

namespace wallet {

namespace {

using u128 = unsigned __int128;

// Carries the error of one result type over to another. Call it only on a result that holds an
// error; the error is moved out.
template <class T>
std::unexpected<WalletError> pass_on(std::expected<T, WalletError>& failed)
{
    return std::unexpected(std::move(failed.error()));
}

std::uint64_t saturate(u128 v)
{
    return v > std::numeric_limits<std::uint64_t>::max() ? std::numeric_limits<std::uint64_t>::max()
                                                          : static_cast<std::uint64_t>(v);
}

// The sync a wallet asks for, then the readiness check.
std::expected<void, WalletError> prologue(Wallet& wallet)
{
    // The sync goes first because it can bring the wallet up to the state that the readiness check
    // demands.
    if (auto synced = sync_if_asked(wallet); !synced) return synced;
    return check_ready_to_send(wallet);
}

// Adding in 128 bits keeps the sum from wrapping before it is capped at the 64-bit maximum.
std::uint64_t sum_of(std::span<const SpendableUtxo> inputs)
{
    u128 sum = 0;
    for (const auto& u : inputs) sum += u.value;
    return saturate(sum);
}

// `from` trimmed, when it is an address of the wallet's key map.
std::expected<std::string, WalletError> wallet_address(const Wallet& wallet, std::string_view from)
{
    // The key map is searched for the trimmed text, and the trimmed text is returned so that
    // callers can compare it exactly with UTXO addresses.
    std::string trimmed(platform::trim_unicode_whitespace(from));
    if (!wallet.key_map.contains(trimmed))
        return std::unexpected(WalletError::invalid_address(std::string(from) + " is not an address of this wallet"));
    return trimmed;
}

void keep(Wallet& wallet, StoredPreview stored)
{
    // The id is copied out first because the same call moves the record that contains it.
    std::string id = stored.preview.id;
    wallet.previews.insert_or_assign(std::move(id), std::move(stored));
}

}  // namespace

std::string new_preview_id()
{
    std::array<std::uint8_t, 16> bytes{};
    platform::random_bytes(bytes);
    return chain::to_hex(bytes);
}

std::expected<Preview, WalletError> preview_send(Wallet& wallet, std::string_view to, std::uint64_t amount,
                                                 std::optional<std::string_view> memo)
{
    auto recipient = parse_recipient(wallet.data.network, to, memo);
    if (!recipient) return pass_on(recipient);
    if (auto ready = prologue(wallet); !ready) return pass_on(ready);
    const auto utxos = spendable_utxos(wallet);

    if (recipient->is_sapling()) {
        // The empty note list makes UTXOs pay for everything. The kind stays transparent although
        // the recipient is Sapling, since it names the source of the funds.
        auto plan = plan_sapling_send(wallet, utxos, {}, *recipient, amount);
        if (!plan) return pass_on(plan);
        return store_sapling_preview(wallet, to, std::move(*plan), PREVIEW_KIND_TRANSPARENT, false);
    }
    // The stored transparent plan needs the recipient as a TransparentAddress, so the text is
    // parsed into that form here.
    auto address = parse_t_address(wallet.data.network, to);
    if (!address) return pass_on(address);
    auto plan = plan_send(utxos, amount);
    if (!plan) return pass_on(plan);
    return store_transparent_preview(wallet, to, *address, std::move(*plan), false);
}

std::expected<Preview, WalletError> preview_send_from_shielded(Wallet& wallet, std::string_view to,
                                                               std::uint64_t amount,
                                                               std::optional<std::string_view> memo)
{
    auto recipient = parse_recipient(wallet.data.network, to, memo);
    if (!recipient) return pass_on(recipient);
    if (auto ready = prologue(wallet); !ready) return pass_on(ready);
    const auto notes = spendable_notes(wallet);
    // With no UTXOs passed in, notes alone fund the send, and this one planner serves both kinds
    // of recipient.
    auto plan = plan_sapling_send(wallet, {}, notes, *recipient, amount);
    if (!plan) return pass_on(plan);
    return store_sapling_preview(wallet, to, std::move(*plan), PREVIEW_KIND_SHIELDED, false);
}

std::expected<Preview, WalletError> preview_sweep(Wallet& wallet, std::string_view to)
{
    // A sweep takes no amount: plan_sweep derives it from the inputs. The address is checked
    // before prologue, so a bad one fails without a sync.
    auto address = parse_t_address(wallet.data.network, to);
    if (!address) return pass_on(address);
    if (auto ready = prologue(wallet); !ready) return pass_on(ready);
    auto plan = plan_sweep(spendable_utxos(wallet));
    if (!plan) return pass_on(plan);
    return store_transparent_preview(wallet, to, *address, std::move(*plan), true);
}

std::expected<Preview, WalletError> preview_sweep_from(Wallet& wallet, std::string_view from, std::string_view to)
{
    auto source = wallet_address(wallet, from);
    if (!source) return pass_on(source);
    auto address = parse_t_address(wallet.data.network, to);
    if (!address) return pass_on(address);
    if (auto ready = prologue(wallet); !ready) return pass_on(ready);
    auto utxos = spendable_utxos(wallet);
    // Filtering comes before planning so that the input choice, the fee and the amount rest on
    // this address's outputs alone.
    std::erase_if(utxos, [&](const SpendableUtxo& u) { return u.address != *source; });
    auto plan = plan_sweep(utxos);
    if (!plan) return pass_on(plan);
    return store_transparent_preview(wallet, to, *address, std::move(*plan), true);
}

std::expected<Preview, WalletError> preview_shield_from(Wallet& wallet, std::string_view from)
{
    auto source = wallet_address(wallet, from);
    if (!source) return pass_on(source);
    // preview_shield compares addresses exactly and does not check ownership, so the trimmed,
    // verified text is passed on. The string outlives the call that views it.
    return preview_shield(wallet, *source);
}

std::expected<Preview, WalletError> preview_shield(Wallet& wallet, std::optional<std::string_view> from)
{
    if (auto ready = prologue(wallet); !ready) return pass_on(ready);

    // Coinbase outputs count their confirmations against the tip and may be
    // shielded from 100 on, whatever the unshielded-coinbase option says.
    const std::uint32_t tip = send_tip(wallet);
    // Outputs already spent by pending sends are skipped, or a second transaction could spend them
    // again.
    const auto held = pending_spent_outpoints(wallet.data.pending);
    std::vector<SpendableUtxo> shieldable;
    for (const StoredUtxo& stored : wallet.data.transparent.utxos) {
        if (held.contains(outpoint_key(stored))) continue;
        const auto& u = stored.utxo;
        if (stored.coinbase) {
            // Signed 64-bit arithmetic lets a height above the tip give a count of zero or less
            // instead of wrapping. At tip 1000, height 901 has 100 confirmations and passes, while
            // 902 has 99 and is skipped.
            const std::int64_t confirmations = std::int64_t{tip} + 1 - std::int64_t{u.height};
            if (confirmations < COINBASE_MATURITY) continue;
        }
        if (from && u.address != *from) continue;
        shieldable.push_back(SpendableUtxo{u.txid, u.address, u.satoshis, u.output_index, u.height});
    }
    if (shieldable.empty()) return std::unexpected(WalletError::insufficient_funds(1, 0));
    // Sorting precedes the cut so that the inputs kept are the first by utxo_order. The cut
    // precedes the fee, which is computed from the inputs that remain.
    std::stable_sort(shieldable.begin(), shieldable.end(), utxo_order);
    if (shieldable.size() > MAX_TRANSPARENT_INPUTS) shieldable.resize(MAX_TRANSPARENT_INPUTS);

    u128 sum = 0;
    for (const auto& u : shieldable) sum += u.value;
    auto fee = sapling_tx_fee(fee_context(wallet), shieldable, 0, 0, 1);
    if (!fee) return pass_on(fee);
    // This test guarantees an amount of at least DUST_THRESHOLD and keeps the subtraction below
    // from going under zero. Inputs of 500000 with a fee of 15000 shield 485000.
    if (sum < u128{*fee} + DUST_THRESHOLD)
        return std::unexpected(WalletError::insufficient_funds(*fee + DUST_THRESHOLD, saturate(sum)));
    if (*fee > FEE_CAP) return std::unexpected(WalletError::fee_cap_exceeded(*fee, FEE_CAP));

    // No recipient or change is set: everything above the fee goes to the wallet's own Sapling
    // address, and the stored preview gets no memo.
    SaplingPlan plan;
    plan.inputs = std::move(shieldable);
    plan.amount = saturate(sum - *fee);
    plan.fee = *fee;
    const std::string to = sapling_address_text(wallet.data.network, sapling_change_address(wallet.keys));
    return store_sapling_preview(wallet, to, std::move(plan), PREVIEW_KIND_SHIELD, true);
}

std::expected<Preview, WalletError> preview_send_without_memo(Wallet& wallet, std::string_view to,
                                                              std::uint64_t amount)
{
    return preview_send(wallet, to, amount, std::nullopt);
}

std::expected<Preview, WalletError> preview_shield_all(Wallet& wallet)
{
    return preview_shield(wallet, std::nullopt);
}

std::expected<Preview, WalletError> store_transparent_preview(Wallet& wallet, std::string_view to,
                                                             const TransparentAddress& recipient,
                                                             TransparentPlan plan, bool sweep)
{
    // The plan is validated before a key is derived or anything is stored.
    if (auto ok = validate_plan(plan); !ok) return pass_on(ok);

    std::optional<std::string> change_address;
    std::optional<std::uint32_t> change_index;
    // The seed is needed only to derive a change address, so a plan without change never asks for
    // it.
    if (plan.change > 0) {
        auto seed = wallet_seed(wallet);  // wiped by its destructor on every path
        if (!seed) return pass_on(seed);
        // next_internal is read but not advanced, so successive previews can show the same change
        // address. The index is stored with the plan to tie it to the address shown.
        const std::uint32_t index = wallet.data.next_internal;
        auto key = transparent_key(wallet.data.network, seed->span(), INTERNAL_CHAIN,
                                   index > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())
                                       ? -1
                                       : static_cast<std::int32_t>(index));
        if (!key) return pass_on(key);
        auto address = secret_key_address(wallet.data.network, key->span());
        if (!address) return pass_on(address);
        change_address = std::move(*address);
        change_index = index;
    }

    const std::uint32_t tip = send_tip(wallet);
    Preview preview;
    preview.id = new_preview_id();
    preview.to = std::string(platform::trim_unicode_whitespace(to));
    preview.kind = std::string(PREVIEW_KIND_TRANSPARENT);
    preview.change_address = change_address;
    preview.amount = plan.amount;
    preview.fee = plan.fee;
    preview.change = plan.change;
    preview.dust = plan.dust;
    preview.total = sum_of(plan.inputs);
    preview.inputs = static_cast<std::uint32_t>(plan.inputs.size());
    // At tip 1000 the expiry height is 1041 and the target height 1001, which leaves 40 blocks
    // between them.
    preview.expiry_height = height_plus(tip, 41);
    preview.sweep = sweep;

    // The figures above must be read before this line moves the plan away. The record holds its
    // own copy of the preview, equal to the one returned.
    StoredPreview stored{preview, TransparentPreviewPlan{std::move(plan), recipient, change_index},
                         platform::unix_seconds_now(), height_plus(tip, 1)};
    keep(wallet, std::move(stored));
    return preview;
}

std::expected<Preview, WalletError> store_sapling_preview(Wallet& wallet, std::string_view to, SaplingPlan plan,
                                                         std::string_view kind, bool sweep)
{
    const std::uint32_t tip = send_tip(wallet);
    Preview preview;
    preview.id = new_preview_id();
    // Only a Sapling recipient has a memo to show; a shielding plan has no recipient at all.
    if (plan.recipient && plan.recipient->is_sapling()) preview.memo = memo_from_hex(plan.recipient->memo_hex);
    if (plan.change > 0)
        preview.change_address = sapling_address_text(wallet.data.network, sapling_change_address(wallet.keys));
    preview.to = std::string(platform::trim_unicode_whitespace(to));
    preview.kind = std::string(kind);
    preview.amount = plan.amount;
    preview.fee = plan.fee;
    preview.change = plan.change;
    // Notes are added to the UTXO sum in 128 bits and the result is capped again, so a mixed total
    // cannot wrap.
    u128 total = sum_of(plan.inputs);
    for (const auto& n : plan.notes) total += n.value;
    preview.total = saturate(total);
    preview.inputs = static_cast<std::uint32_t>(plan.inputs.size());
    preview.notes = static_cast<std::uint32_t>(plan.notes.size());
    preview.expiry_height = height_plus(tip, 41);
    preview.sweep = sweep;

    StoredPreview stored{preview, std::move(plan), platform::unix_seconds_now(), height_plus(tip, 1)};
    keep(wallet, std::move(stored));
    return preview;
}

}  // namespace wallet
