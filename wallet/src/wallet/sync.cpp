/*
 * Carries wallet state into a plan, the plan through the node's answers into a fetch, and the
 * fetch back into the wallet. Look-ahead addresses derived for the plan come back as used indexes,
 * and these make the apply step issue addresses that only the next round can query, which is one
 * reason the catch-up loop repeats. The plan's node settings and Sapling generation travel with
 * the fetch, so the apply step can tell whether its answers still belong to the wallet.
 * Transparent and Sapling data are merged separately, and the lower of their two heights decides
 * which pending transactions are settled.
 */
#include "wallet/src/wallet/sync.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "chain_protocol/src/value/txid.hpp"
#include "wallet/src/keys/transparent.hpp"
#include "wallet/src/rpc/client.hpp"
#include "wallet/src/rpc/endpoint.hpp"
#include "wallet/src/rpc/methods.hpp"
#include "wallet/src/rpc/raw_transaction.hpp"
#include "wallet/src/wallet/addresses.hpp"

namespace wallet {

namespace {

// The fields of the node settings that decide which node is asked and how.
bool same_node_settings(const RpcConfig& a, const RpcConfig& b)
{
    // A difference in any one of these makes apply_sync_results refuse a fetch and set_node_config
    // forget the node status, so a new setting that changes which node answers belongs in this
    // comparison.
    return a.url == b.url && a.cookie_path == b.cookie_path && a.timeout_secs == b.timeout_secs && a.mode == b.mode;
}

// Adds the look-ahead addresses of one chain, from the cache or derived now
// (and cached). The window stops at the last non-hardened index.
std::expected<void, WalletError> add_window(Wallet& wallet, std::span<const std::uint8_t> seed, std::uint8_t chain,
                                            std::uint32_t next, std::vector<WindowAddress>& window)
{
    // A next index above the last one leaves nothing to look ahead to, which is not an error: the
    // chain adds no window address.
    if (next > LAST_WINDOW_INDEX) return {};
    // With next = 5 the window is 5 to 24, twenty indexes; with next = 0x7FFFFFFE the cap leaves
    // only the last two.
    const std::uint32_t last = std::min<std::uint64_t>(std::uint64_t{next} + SYNC_WINDOW - 1, LAST_WINDOW_INDEX);
    // The end test stands after the push, so the last index is included and the counter never
    // steps beyond it.
    for (std::uint32_t index = next;; ++index) {
        const AddressCacheKey key{chain, index};
        auto cached = wallet.address_cache.find(key);
        // Successive rounds ask for nearly the same window, so a derived address is kept under its
        // chain and index and later calls skip the key derivation. Only the address is cached; the
        // secret goes out of scope with this block.
        if (cached == wallet.address_cache.end()) {
            auto secret = transparent_key(wallet.data.network, seed, chain, static_cast<std::int32_t>(index));
            if (!secret) return std::unexpected(secret.error());
            auto address = secret_key_address(wallet.data.network, secret->span());
            if (!address) return std::unexpected(address.error());
            cached = wallet.address_cache.emplace(key, std::move(*address)).first;
        }
        window.push_back(WindowAddress{.index = index, .chain = chain, .address = cached->second});
        if (index == last) break;
    }
    return {};
}

// The transparent queries of a fetch: the window, the wallet's addresses,
// their unspent outputs and the raw transactions that are new or near the tip.
std::expected<TransparentFetch, WalletError> fetch_transparent(RpcClient& client, const SyncPlan& plan,
                                                               std::uint32_t tip)
{
    // A tip of 0 would give the empty range 1 to 0, so the end is raised to 1. The height recorded
    // in the fetch stays the real tip.
    const std::uint32_t end = std::max<std::uint32_t>(tip, 1);
    TransparentFetch out;
    out.height = tip;

    auto used = used_window_addresses(client, plan.network, plan.window, end);
    if (!used) return std::unexpected(used.error());
    out.used = std::move(*used);

    // The history is asked for from block 1 on each pass, because apply_transparent drops stored
    // transactions that the collected txids do not name. Asking only for recent blocks would erase
    // the older ones.
    auto txids = get_address_txids(client, plan.addresses, 1, end);
    if (!txids) return std::unexpected(txids.error());
    out.txids = std::move(*txids);

    auto utxos = get_address_utxos(client, plan.addresses);
    if (!utxos) return std::unexpected(utxos.error());
    out.utxos = std::move(*utxos);
    // An unspent output may name a transaction that the history did not list. Its txid is added so
    // that the transaction can be fetched and outlives the erase in apply_transparent; ids already
    // listed are not added again.
    std::unordered_set<std::string> listed(out.txids.begin(), out.txids.end());
    for (const NodeUtxo& u : out.utxos)
        if (listed.insert(u.txid).second) out.txids.push_back(u.txid);

    std::vector<std::string> selected;
    for (const std::string& txid : out.txids) {
        auto known = plan.known.find(txid);
        // Fetched when unknown, when stored without a height, or when stored close enough to the
        // tip that its block may still be replaced. At tip 1000 a transaction at 980 is fetched
        // again (980 + 20 >= 1000), one at 979 is not.
        if (known == plan.known.end() || !known->second ||
            std::uint64_t{*known->second} + TRANSPARENT_LAG >= std::uint64_t{tip})
            selected.push_back(txid);
    }
    // A txid listed twice would cost two calls. Sorting comes first because unique only removes
    // equal neighbours.
    std::sort(selected.begin(), selected.end());
    selected.erase(std::unique(selected.begin(), selected.end()), selected.end());
    if (selected.empty()) return out;

    auto raws = client.call_batch(getrawtransaction_calls(selected));
    if (!raws) return std::unexpected(raws.error());
    out.txs.reserve(selected.size());
    // Answer i belongs to selected[i]. One failed answer or one unreadable transaction fails the
    // whole transparent part, and the stored transparent state then stays as it was.
    for (std::size_t i = 0; i < selected.size() && i < raws->size(); ++i) {
        const auto& answer = (*raws)[i];
        if (!answer) return std::unexpected(answer.error());
        auto info = tx_info_from_raw(plan.network, *answer, plan.keys);
        if (!info) return std::unexpected(WalletError::internal("transaction " + selected[i] + ": " + info.error().text()));
        out.txs.push_back(std::move(*info));
    }
    return out;
}

// The lowercase hex of the P2PKH script of a registered key's public key.
std::expected<std::string, WalletError> p2pkh_script_hex(const KeyEntry& entry)
{
    auto public_key = public_key_of(entry.secret.span());
    if (!public_key) return std::unexpected(public_key.error());
    // kept_utxos compares this text character by character with the script the node sent, so its
    // form and case matter.
    return chain::to_hex(p2pkh_script(pubkey_hash(*public_key)));
}

// The node's unspent outputs that the wallet keeps: mined at or below the
// query height, on one of its own keys, with exactly that key's script.
std::vector<StoredUtxo> kept_utxos(const Wallet& wallet, const TransparentFetch& fetch, const TxMap& merged)
{
    // Filled on first use, so an address with many outputs has its script built once. A failure is
    // remembered as well and drops the outputs of that address without failing the sync.
    std::unordered_map<std::string, std::optional<std::string>> scripts;  // per address; none when underivable
    std::vector<StoredUtxo> kept;
    for (const NodeUtxo& u : fetch.utxos) {
        // The tip was read before the outputs, so a block may have arrived in between. An output
        // from such a block waits for a later pass.
        if (u.height > fetch.height) continue;
        auto entry = wallet.key_map.find(u.address);
        if (entry == wallet.key_map.end()) continue;
        auto script = scripts.find(u.address);
        if (script == scripts.end()) {
            auto hex = p2pkh_script_hex(entry->second);
            script = scripts.emplace(u.address, hex ? std::optional(std::move(*hex)) : std::nullopt).first;
        }
        if (!script->second || u.script != *script->second) continue;
        // An output whose transaction is neither in the merged set nor in the cache counts as
        // coinbase, the cautious choice, since consensus limits when coinbase may be spent.
        // Freshly merged data wins over the cache.
        bool coinbase = true;
        if (auto tx = merged.find(u.txid); tx != merged.end())
            coinbase = tx->second.coinbase;
        else if (auto cached = wallet.data.coinbase_cache.find(u.txid); cached != wallet.data.coinbase_cache.end())
            coinbase = cached->second;
        kept.push_back(StoredUtxo{.utxo = u, .coinbase = coinbase});
    }
    return kept;
}

// The comparison depends on order, so the same outputs listed differently count as a change. The
// coinbase flag takes no part in it.
bool same_utxos(const std::vector<StoredUtxo>& a, const std::vector<StoredUtxo>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const StoredUtxo& x, const StoredUtxo& y) { return x.utxo == y.utxo; });
}

// Issued counts new addresses on both chains, while changed covers only the rebuilt transparent
// state. The caller has to look at both before it skips a save.
struct TransparentApplied {
    std::uint32_t issued = 0;
    bool changed = false;
};

// Issues addresses up to the highest used index of each chain, then rebuilds
// the transparent state from the fetch. The height stored is the node tip,
// or the height the Sapling step reached when that is lower. A failed issue
// is returned at once.
std::expected<TransparentApplied, WalletError> apply_transparent(Wallet& wallet, TransparentFetch fetch,
                                                                 std::uint32_t sapling_reached)
{
    TransparentApplied applied;
    for (std::uint8_t chain : {std::uint8_t{0}, std::uint8_t{1}}) {
        std::optional<std::uint32_t> highest;
        for (const auto& [c, index] : fetch.used)
            if (c == chain) highest = std::max(highest.value_or(0), index);
        if (!highest) continue;
        // A reference, because the loop ends only when issue_address has raised this counter in
        // wallet.data. With next at 5 and index 7 used, indexes 5, 6 and 7 are issued. If other
        // calls have already moved next above 7, none is.
        const std::uint32_t& next = chain == 0 ? wallet.data.next_external : wallet.data.next_internal;
        while (next <= *highest) {
            auto issued = issue_address(wallet, chain);
            if (!issued) return std::unexpected(issued.error());
            ++applied.issued;
        }
    }

    TransparentState& stored = wallet.data.transparent;
    // The new set is built on a copy, so that it can still be compared with the stored one further
    // down and then replace it in one step.
    TxMap merged = stored.txs;
    for (TxInfo& tx : fetch.txs) {
        // The id is copied out first because tx itself is moved into the map as the value. A
        // fetched transaction replaces the stored one, which is how a changed height gets in.
        std::string txid = tx.txid;
        merged.insert_or_assign(std::move(txid), std::move(tx));
    }
    const std::unordered_set<std::string> reported(fetch.txids.begin(), fetch.txids.end());
    // A stored transaction that the node no longer reports, for example after a reorganisation, is
    // forgotten here.
    std::erase_if(merged, [&](const auto& entry) { return !reported.contains(entry.first); });

    std::vector<StoredUtxo> utxos = kept_utxos(wallet, fetch, merged);
    // With a tip of 1000 and a Sapling scan at 400, the height stored is 400, although outputs
    // mined up to 1000 are kept.
    const std::uint32_t height = std::min(fetch.height, sapling_reached);
    // Must be worked out before the next statement, which moves the new outputs and transactions
    // away and overwrites the stored ones.
    applied.changed = stored.height != height || merged != stored.txs || !same_utxos(utxos, stored.utxos);
    stored = TransparentState{.height = height, .utxos = std::move(utxos), .txs = std::move(merged)};
    return applied;
}

// Two missing tips are equal, and a missing one differs from a present one. Of two present tips
// only the heights are compared.
bool same_scan_tip(const std::optional<ScanPoint>& a, const std::optional<ScanPoint>& b)
{
    if (!a || !b) return !a && !b;
    return a->height == b->height;
}

// Whether a pending transaction is settled: mined at or below the synced
// height, or past its expiry height, after which no block may take it.
bool pending_settled(const PendingTx& tx, const WalletData& data, std::uint32_t synced, std::uint32_t node_tip)
{
    // A transaction found without a height does not count as mined. One mined above the synced
    // height stays pending until both parts of the wallet have reached its block.
    auto mined = [&](const TxMap& txs) {
        auto it = txs.find(tx.txid);
        return it != txs.end() && it->second.height && *it->second.height <= synced;
    };
    if (mined(data.transparent.txs)) return true;
    if (data.sapling && mined(data.sapling->txs)) return true;
    // The lower height counts. With expiry 500, node tip 510 and synced height 490 the transaction
    // stays, since blocks 491 to 500 may still hold it; at a synced height of 500 it goes.
    return tx.expiry_height <= std::min(node_tip, synced);
}

// The scanned height is 0 both without a tip and for a tip at height 0, so the message tells the
// two apart by the flag.
std::string scan_tip_text(const SyncOutcome& outcome)
{
    return outcome.has_scan_tip ? "Some(" + std::to_string(outcome.scanned) + ")" : "None";
}

}  // namespace

std::expected<SyncPlan, WalletError> prepare_sync(Wallet& wallet)
{
    if (auto ok = check_node_url(wallet.data.rpc); !ok) return std::unexpected(ok.error());
    if (!wallet.data.sapling) return std::unexpected(WalletError::internal("no sapling state"));
    auto seed = wallet_seed(wallet);  // wiped by its destructor on every path
    if (!seed) return std::unexpected(seed.error());

    std::vector<WindowAddress> window;
    // The window starts at the next index, so addresses already issued are not in it; those are
    // queried through the plan's address list.
    if (auto ok = add_window(wallet, seed->span(), 0, wallet.data.next_external, window); !ok)
        return std::unexpected(ok.error());
    if (auto ok = add_window(wallet, seed->span(), 1, wallet.data.next_internal, window); !ok)
        return std::unexpected(ok.error());
    // The window was the last thing to need the seed, so it is cleared here and does not live on
    // through the copies below.
    seed->clear();

    // The height is all that fetch_transparent needs to decide whether to fetch a transaction
    // again, so the transactions themselves are not copied.
    std::map<std::string, std::optional<std::uint32_t>> known;
    for (const auto& [txid, tx] : wallet.data.transparent.txs) known.emplace(txid, tx.height);

    // The Sapling state is copied, not moved: the wallet stays usable while the node is asked. The
    // progress object is shared instead, so the step reports into the one the wallet holds.
    return SyncPlan{
        .sapling = *wallet.data.sapling,
        .known = std::move(known),
        .keys = wallet.keys.viewing_key,
        .rpc = wallet.data.rpc,
        .addresses = wallet.addresses,
        .window = std::move(window),
        .scan_progress = wallet.scan_progress,
        .sapling_generation = wallet.sapling_generation,
        .fork_claim = wallet.sync_memory.fork_claim,
        .full_check = !wallet.node_checked,
        .network = wallet.data.network,
    };
}

SyncFetch fetch_sync_data(SyncPlan plan, std::chrono::steady_clock::duration budget)
{
    SyncFetch fetch;
    // Settings and generation are recorded before anything can fail, so that even a fetch that
    // ended early can be matched against the wallet.
    fetch.rpc = plan.rpc;
    fetch.sapling_generation = plan.sapling_generation;

    auto client = RpcClient::create(plan.rpc);
    if (!client) {
        fetch.node = std::unexpected(client.error());
        // The plan's Sapling state goes back unchanged, and the two optional parts stay empty to
        // show that they did not run.
        fetch.sapling = std::move(plan.sapling);
        return fetch;
    }
    fetch.node = check_node_chain(*client, plan.network, plan.full_check);
    if (!fetch.node) {
        fetch.sapling = std::move(plan.sapling);
        return fetch;
    }
    const std::uint32_t tip = fetch.node->blocks;

    // A failure here does not stop the Sapling step, since each part carries its own error. Both
    // are given the same tip, which lets the apply step compare their heights.
    fetch.transparent = fetch_transparent(*client, plan, tip);

    // The step works on the plan's state in place, so the move into the fetch has to follow it.
    // Blocks scanned before an error or before the budget ran out then still reach the wallet.
    fetch.sapling_step = sync_sapling_step(plan.sapling, plan.network, plan.keys, *client, tip,
                                           *plan.scan_progress, budget, {}, nullptr, {}, std::move(plan.fork_claim));
    fetch.sapling = std::move(plan.sapling);
    return fetch;
}

std::expected<SyncOutcome, WalletError> apply_sync_results(Wallet& wallet, SyncFetch fetch)
{
    // Nothing in the wallet has been written yet, so a refused fetch or a failed node check leaves
    // it as it was.
    if (!same_node_settings(fetch.rpc, wallet.data.rpc))
        return std::unexpected(WalletError::internal("the node settings changed during the sync; sync again"));
    if (!fetch.node) return std::unexpected(fetch.node.error());
    // Read before the next statement moves the status away.
    const std::uint32_t node_tip = fetch.node->blocks;
    wallet.node = std::move(*fetch.node);
    wallet.node_checked = true;

    // A rescan since prepare started both parts over: the fetch's parts
    // belong to the state before it.
    const bool same_generation = fetch.sapling_generation == wallet.sapling_generation;
    // The first error waits here while the other part is still merged and saved; returning it at
    // once would lose the work of that part.
    std::optional<WalletError> deferred;
    bool node_behind = false;
    std::uint32_t issued = 0;
    bool transparent_changed = false;
    if (fetch.transparent && same_generation) {
        if (!*fetch.transparent) {
            deferred = fetch.transparent->error();
        } else if (std::uint64_t{(*fetch.transparent)->height} + TRANSPARENT_LAG < wallet.data.transparent.height) {
            // With a stored height of 1000 a fetch at 979 is refused (979 + 20 < 1000), while one
            // at 980 is merged. The refused one leaves the stored transparent state alone.
            deferred = node_behind_wallet((*fetch.transparent)->height, TRANSPARENT_LAG, wallet.data.transparent.height);
            node_behind = true;
        } else {
            // Has to be read before the Sapling state is moved out of the fetch below. Without a
            // scan tip it is 0, which also holds the stored transparent height at 0.
            const std::uint32_t reached = fetch.sapling.tip ? fetch.sapling.tip->height : 0;
            auto applied = apply_transparent(wallet, std::move(**fetch.transparent), reached);
            if (!applied) return std::unexpected(applied.error());
            issued = applied->issued;
            transparent_changed = applied->changed;
            // Goes back to false with the next merged transparent part that issues nothing.
            wallet.addresses_awaiting_query = issued > 0;
        }
    }

    bool sapling_changed = false;
    // Stays false when the step failed, did not run or belonged to another generation, and a pass
    // is then not reported as caught up.
    bool step_ok = false;
    bool progressed = false;
    SyncMemory& memory = wallet.sync_memory;
    if (same_generation && wallet.data.sapling) {
        SaplingState& current = *wallet.data.sapling;
        // Must come before the assignment below, after which there is no old state left to compare
        // with.
        sapling_changed = !same_scan_tip(current.tip, fetch.sapling.tip) || current.txs.size() != fetch.sapling.txs.size();
        // The wallet's own diversifiers stay: an address handed out while the
        // lock was released must never be handed out again.
        fetch.sapling.next_diversifier = current.next_diversifier;
        fetch.sapling.current_diversifier = current.current_diversifier;
        current = std::move(fetch.sapling);
        if (fetch.sapling_step) {
            if (*fetch.sapling_step) {
                step_ok = (*fetch.sapling_step)->caught_up;
                // Handed to the next plan. A successful step without a claim clears the old one,
                // while a failed step leaves it in place.
                memory.fork_claim = (*fetch.sapling_step)->fork;
                // Only the first claim is worth following at once: a node
                // that keeps claiming forks, in any order, waits.
                if (memory.fork_claim && !memory.fork_claimed) {
                    memory.fork_claimed = true;
                    progressed = true;
                }
            } else if (!deferred || node_behind) {
                // Any other transparent error keeps its place, and the step's error is then not
                // returned.
                deferred = fetch.sapling_step->error();
            }
        }
        // The mark only rises. With a mark at 900, a rollback to 850 and a rescan up to 900 is no
        // progress, while reaching 901 is.
        if (current.tip && (!memory.highest_scan_tip || current.tip->height > *memory.highest_scan_tip)) {
            memory.highest_scan_tip = current.tip->height;
            progressed = true;
        }
    }

    // Taken from the wallet after the merge, so it also holds the right tip when the fetch's
    // Sapling part was discarded.
    const ScanPoint* scan_tip = wallet.data.sapling && wallet.data.sapling->tip ? &*wallet.data.sapling->tip : nullptr;
    // With the transparent part at 1000 and the scan at 950, the synced height is 950.
    const std::uint32_t synced = scan_tip ? std::min(wallet.data.transparent.height, scan_tip->height) : 0;

    const std::size_t pending_before = wallet.data.pending.size();
    // Runs after both merges, because pending_settled looks for the txid among the new
    // transactions. That function must not read the pending list, which is being rearranged here.
    std::erase_if(wallet.data.pending, [&](const PendingTx& tx) {
        return pending_settled(tx, wallet.data, synced, node_tip);
    });

    // A pass that changed nothing writes no file. The save comes before the deferred error is
    // returned, so merged data is kept; if the save itself fails, its error takes precedence.
    if (wallet.data.pending.size() != pending_before || issued > 0 || transparent_changed || sapling_changed)
        if (auto saved = save_wallet(wallet); !saved) return std::unexpected(saved.error());
    if (deferred) return std::unexpected(std::move(*deferred));

    SyncOutcome outcome;
    outcome.has_scan_tip = scan_tip != nullptr;
    outcome.scanned = scan_tip ? scan_tip->height : 0;
    outcome.node_tip = node_tip;
    outcome.new_addresses = issued;
    outcome.utxo_count = static_cast<std::uint32_t>(wallet.data.transparent.utxos.size());
    outcome.progressed = progressed;
    // Addresses issued now have had no query of their own yet: their funds
    // arrive with the next pass, so this one is not caught up.
    outcome.caught_up = wallet.node.has_value() && outcome.has_scan_tip && outcome.scanned == node_tip &&
                        wallet.data.transparent.height == node_tip && step_ok && issued == 0;
    return outcome;
}

std::expected<SyncOutcome, WalletError> sync_until_caught_up(Wallet& wallet)
{
    std::uint32_t new_addresses = 0;
    std::optional<SyncOutcome> previous;
    std::size_t previous_addresses = 0;
    unsigned unchanged = 0;
    for (;;) {
        auto plan = prepare_sync(wallet);
        if (!plan) return std::unexpected(plan.error());
        auto outcome = apply_sync_results(wallet, fetch_sync_data(std::move(*plan), CATCH_UP_CYCLE_BUDGET));
        if (!outcome) return std::unexpected(outcome.error());
        new_addresses += outcome->new_addresses;
        if (outcome->caught_up) {
            // A caught-up cycle has issued no address itself, so without the sum the caller would
            // see 0 even when earlier cycles issued some.
            outcome->new_addresses = new_addresses;
            return outcome;
        }
        if (previous) {
            // The address count is read from the wallet, since the outcome tells only what one
            // cycle issued. Scanned heights are compared only when there is a scan tip.
            const bool same = outcome->utxo_count == previous->utxo_count &&
                              wallet.addresses.size() == previous_addresses &&
                              outcome->node_tip == previous->node_tip &&
                              outcome->has_scan_tip == previous->has_scan_tip &&
                              (!outcome->has_scan_tip || outcome->scanned == previous->scanned);
            // Any change starts the count again. The first cycle only sets the values to compare
            // with, so giving up takes at least four cycles: that one and three equal ones after
            // it.
            unchanged = same ? unchanged + 1 : 0;
            if (unchanged >= CATCH_UP_STALL_LIMIT)
                return std::unexpected(WalletError::internal("sync made no progress (scanned " +
                                                             scan_tip_text(*outcome) + ", node " +
                                                             std::to_string(outcome->node_tip) + "); try again"));
        }
        previous = *outcome;
        previous_addresses = wallet.addresses.size();
    }
}

std::expected<void, WalletError> set_node_config(Wallet& wallet, RpcConfig config)
{
    if (auto ok = check_node_url(config); !ok) return std::unexpected(ok.error());
    // Compared before the assignment below overwrites the old settings. Saving the same settings
    // again keeps the node status and spares the next sync the full check.
    if (!same_node_settings(config, wallet.data.rpc)) {
        wallet.node.reset();
        wallet.node_checked = false;
        // What the old node claimed says nothing of the new one.
        wallet.sync_memory = {};
    }
    wallet.data.rpc = std::move(config);
    return save_wallet(wallet);
}

}  // namespace wallet
