/*
 * Turns stored transactions and pending sends into history rows by working out which outputs,
 * inputs and notes belong to the wallet. list_history takes transparent records first, then
 * Sapling ones, then pending sends that no record covers, and sorts before it cuts to the limit,
 * so the oldest rows are dropped. tx_row weighs a record against earlier transparent records and
 * the scanned notes, while pending_row relies on the send's own figures. Sums run in 128 bits and
 * are clamped only on entry to a row.
 */
#include "wallet/src/wallet/history.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <variant>

#include "chain_protocol/src/memo/memo.hpp"
#include "wallet/src/keys/sapling.hpp"
#include "wallet/src/records/hex_forms.hpp"
#include "wallet/src/wallet/wallet.hpp"

namespace wallet {

namespace {

using Wide = __int128;

std::int64_t clamp_i64(Wide v) noexcept
{
    if (v > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
    if (v < std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

// An unmined transaction has 0 confirmations and one mined at the tip has 1; height 98 under tip
// 100 gives 3. A height above the tip counts as 1, since the subtraction would wrap.
std::uint32_t confirmations_at(std::optional<std::uint32_t> height, std::uint32_t tip) noexcept
{
    if (!height) return 0;
    if (*height > tip) return 1;
    const std::uint64_t c = std::uint64_t{tip} - *height + 1;
    return c > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                         : static_cast<std::uint32_t>(c);
}

// Anything but a non-empty text memo yields nothing, so a malformed or binary memo is left out of
// the row instead of failing the history.
std::optional<std::string> memo_text(const std::string& hex)
{
    auto field = parse_stored_memo(hex);
    if (!field) return std::nullopt;
    auto decoded = chain::decode_memo(*field);
    if (!decoded) return std::nullopt;
    const auto* text = std::get_if<chain::DecodedMemo::Text>(&decoded->value);
    if (!text || text->text.empty()) return std::nullopt;
    return text->text;
}

bool listed(const std::vector<std::string>& list, const std::string& s)
{
    return std::find(list.begin(), list.end(), s) != list.end();
}

HistoryEntry tx_row(const TxInfo& t, const WalletData& data, const HistorySources& sources,
                    const std::vector<NoteRec>& tip_notes, std::uint32_t confirmation_tip)
{
    HistoryEntry row;
    row.txid = t.txid;

    Wide output_total = 0;
    Wide own_out = 0;
    for (const auto& [value, address] : t.outputs) {
        output_total += value;
        if (!address) continue;
        if (sources.own_addresses.contains(*address))
            own_out += value;
        else
            row.sent_to.push_back(*address);
    }

    Wide own_in = 0;
    // Starts false for coinbase, which pays no fee from wallet inputs. An input whose earlier
    // transaction is not recorded, whose index is out of range or whose address is not the
    // wallet's also clears it, because own_in is then incomplete.
    bool all_own = !t.coinbase;
    const TxMap& transparent_txs = data.transparent.txs;
    for (const auto& [prev_txid, index] : t.inputs) {
        const auto prev = transparent_txs.find(prev_txid);
        if (prev != transparent_txs.end() && index < prev->second.outputs.size()) {
            const auto& [value, address] = prev->second.outputs[index];
            if (address && sources.own_addresses.contains(*address)) {
                own_in += value;
                continue;
            }
        }
        all_own = false;
    }

    Wide received = 0;
    Wide spent_value = 0;
    std::uint64_t spent_count = 0;
    for (const NoteRec& note : tip_notes) {
        if (note.txid == t.txid) {
            received += note.value;
            if (!note.internal)
                if (auto text = memo_text(note.memo)) row.memos.push_back(std::move(*text));
        }
        if (note.spent_in && *note.spent_in == t.txid) {
            spent_value += note.value;
            ++spent_count;
        }
    }

    // The fee can be told only when every transparent input and Sapling spend is matched to the
    // wallet, and there is at least something spent. With own_in 100000, a value balance of -60000
    // (value entering the pool) and outputs of 30000, the fee is 10000.
    if (spent_count == t.sapling_spends && all_own && (own_in > 0 || t.sapling_spends != 0)) {
        const Wide fee = own_in + t.sapling_value_balance - output_total;
        if (fee >= 0) row.fee = clamp_i64(fee);
    }

    // Outside outputs are recipients only if the wallet paid. Otherwise they belong to somebody
    // else's payment, such as the sender's change, and the list gathered above is dropped.
    if (spent_value != 0 || own_in != 0) {
        for (const auto& [address, value] : t.sent_to)
            if (!listed(row.sent_to, address)) row.sent_to.push_back(address);
    } else {
        row.sent_to.clear();
    }

    // A pending record with this txid can name a recipient that the chain records did not reveal;
    // it is added only when wallet funds were taken.
    const auto pending = std::find_if(data.pending.begin(), data.pending.end(),
                                      [&](const PendingTx& p) { return p.txid == t.txid; });
    if (pending != data.pending.end() && own_in + spent_value > 0 && !pending->to.empty() &&
        !listed(row.sent_to, pending->to) && !sources.own_addresses.contains(pending->to))
        row.sent_to.push_back(pending->to);

    row.time = t.time;
    row.height = t.height;
    // Change comes back through own_out or received and cancels out: taking 100000 and getting
    // 30000 back gives -70000, fee included.
    row.net = clamp_i64((own_out + received) - (own_in + spent_value));
    row.confirmations = confirmations_at(t.height, confirmation_tip);
    row.coinbase = t.coinbase;
    row.shielded = received > 0 || spent_value > 0;
    return row;
}

HistoryEntry pending_row(const PendingTx& p, const HistorySources& sources)
{
    // A send to the wallet itself costs only the fee: amount 50000 with fee 10000 gives a net of
    // -10000, against -60000 for an outside recipient.
    const bool self_send = sources.own_addresses.contains(p.to) ||
                           (!sources.internal_sapling_address.empty() && p.to == sources.internal_sapling_address);
    HistoryEntry row;
    row.time = clamp_i64(Wide{p.created});
    row.fee = clamp_i64(Wide{p.fee});
    row.txid = p.txid;
    if (!self_send && !p.to.empty()) row.sent_to.push_back(p.to);
    row.net = clamp_i64(self_send ? -Wide{p.fee} : -(Wide{p.amount} + p.fee));
    row.shielded = !p.nullifiers.empty() || p.shielded_change != 0;
    return row;
}

}  // namespace

bool history_order(const HistoryEntry& a, const HistoryEntry& b)
{
    // A missing height sorts as the largest one, which puts unmined rows on top.
    constexpr std::uint32_t unmined = std::numeric_limits<std::uint32_t>::max();
    const std::uint32_t ha = a.height.value_or(unmined);
    const std::uint32_t hb = b.height.value_or(unmined);
    if (ha != hb) return ha > hb;
    if (a.time.has_value() != b.time.has_value()) return a.time.has_value();
    if (a.time && *a.time != *b.time) return *a.time > *b.time;
    return a.txid < b.txid;
}

std::vector<HistoryEntry> list_history(const WalletData& data, const HistorySources& sources, std::size_t limit)
{
    std::uint32_t confirmation_tip = sources.node_tip.value_or(data.transparent.height);
    static const std::vector<NoteRec> no_notes;
    const std::vector<NoteRec>* tip_notes = &no_notes;
    // The Sapling scan may be ahead of the other tip, so the larger one counts confirmations.
    // Without a scan tip the note list stays empty.
    if (data.sapling && data.sapling->tip) {
        tip_notes = &data.sapling->tip->notes;
        confirmation_tip = std::max(confirmation_tip, data.sapling->tip->height);
    }

    std::vector<HistoryEntry> rows;
    std::unordered_set<std::string> seen;
    auto add_map = [&](const TxMap& txs) {
        for (const auto& [key, t] : txs) {
            // A transaction can sit in both maps; the first insert wins, so the transparent record
            // supplies its row.
            if (!seen.insert(t.txid).second) continue;
            rows.push_back(tx_row(t, data, sources, *tip_notes, confirmation_tip));
        }
    };
    add_map(data.transparent.txs);
    if (data.sapling) add_map(data.sapling->txs);

    for (const PendingTx& p : data.pending)
        if (!seen.contains(p.txid)) rows.push_back(pending_row(p, sources));

    std::stable_sort(rows.begin(), rows.end(), history_order);
    if (rows.size() > limit) rows.resize(limit);
    return rows;
}

std::vector<HistoryEntry> list_history(const Wallet& wallet, std::size_t limit)
{
    HistorySources sources;
    sources.own_addresses.insert(wallet.addresses.begin(), wallet.addresses.end());
    if (wallet.node) sources.node_tip = wallet.node->blocks;
    sources.internal_sapling_address = sapling_address_text(wallet.data.network, sapling_change_address(wallet.keys));
    return list_history(wallet.data, sources, limit);
}

}  // namespace wallet
