/*
 * Writes the shielded scan state and the transaction records as JSON and reads them back. The data
 * nests: a state holds an optional tip and a history of scan points, a point holds notes, and a
 * map beside them holds transactions, so the outer functions call the inner ones with the same
 * reader or writer. Readers fill a local record through a member table and return it only when the
 * whole record was read; the first error ends the read and travels up. The transaction map
 * functions also serve the transparent state of the wallet record.
 */
#include "wallet/src/records/sapling_records.hpp"

#include <array>

#include "wallet/src/records/members.hpp"

namespace wallet {

namespace {

using json::Presence;

// The row number reaches the switch in read_tx_info, so row 6, "sapling_spends", is filled by case
// 6. Inserting a row shifts the cases after it, and the default branch takes the last row.
constexpr std::array<json::Member, 9> TX_MEMBERS{{
    {"txid", Presence::Required},
    {"height", Presence::Optional},
    {"time", Presence::Optional},
    {"coinbase", Presence::Required},
    {"inputs", Presence::Required},
    {"outputs", Presence::Required},
    {"sapling_spends", Presence::Required},
    {"sapling_value_balance", Presence::Required},
    {"sent_to", Presence::Required},
}};
// The second text spells out the number of rows, so it changes together with the table.
constexpr json::RecordShape TX_SHAPE{"struct TxInfo", "struct TxInfo with 9 elements", TX_MEMBERS};

// The ten Required rows match plain fields of NoteRec and the two Optional ones its std::optional
// fields. The order is tied to the switch in read_note_rec.
constexpr std::array<json::Member, 12> NOTE_MEMBERS{{
    {"txid", Presence::Required},
    {"output_index", Presence::Required},
    {"height", Presence::Required},
    {"value", Presence::Required},
    {"internal", Presence::Required},
    {"recipient", Presence::Required},
    {"rseed", Presence::Required},
    {"nullifier", Presence::Required},
    {"memo", Presence::Required},
    {"witness", Presence::Required},
    {"spent_in", Presence::Optional},
    {"spent_height", Presence::Optional},
}};
constexpr json::RecordShape NOTE_SHAPE{"struct NoteRec", "struct NoteRec with 12 elements", NOTE_MEMBERS};

constexpr std::array<json::Member, 4> POINT_MEMBERS{{
    {"height", Presence::Required},
    {"block_hash", Presence::Required},
    {"tree", Presence::Required},
    {"notes", Presence::Required},
}};
constexpr json::RecordShape POINT_SHAPE{"struct ScanPoint", "struct ScanPoint with 4 elements", POINT_MEMBERS};

// "txs" is Default while its neighbours are Required or Optional; when it is not read, the map
// stays empty as SaplingState initialises it.
constexpr std::array<json::Member, 6> STATE_MEMBERS{{
    {"birthday", Presence::Required},
    {"next_diversifier", Presence::Required},
    {"current_diversifier", Presence::Optional},
    {"tip", Presence::Optional},
    {"history", Presence::Required},
    {"txs", Presence::Default},
}};
constexpr json::RecordShape STATE_SHAPE{"struct SaplingState", "struct SaplingState with 6 elements", STATE_MEMBERS};

}  // namespace

// Pairs go out as two-element arrays without names, in the order of the C++ pair: an input ("ab",
// 1) becomes ["ab",1], an output of 5000 without an address becomes [5000,null]. Note that outputs
// put the value first and sent_to puts the address first; the reader relies on the same order.
void write_tx_info(json::Writer& w, const TxInfo& tx)
{
    w.begin_object();
    records::write_string_member(w, "txid", tx.txid);
    records::write_optional_u32_member(w, "height", tx.height);
    records::write_optional_i64_member(w, "time", tx.time);
    records::write_bool_member(w, "coinbase", tx.coinbase);
    w.name("inputs");
    w.begin_array();
    for (const auto& [txid, index] : tx.inputs) {
        w.begin_array();
        w.string(txid);
        w.u64(index);
        w.end_array();
    }
    w.end_array();
    w.name("outputs");
    w.begin_array();
    for (const auto& [value, address] : tx.outputs) {
        w.begin_array();
        w.u64(value);
        // The null keeps the array at two elements, so that the reader's pair still finds
        // something in second place.
        if (address) w.string(*address);
        else w.null();
        w.end_array();
    }
    w.end_array();
    records::write_u32_member(w, "sapling_spends", tx.sapling_spends);
    records::write_i64_member(w, "sapling_value_balance", tx.sapling_value_balance);
    w.name("sent_to");
    w.begin_array();
    for (const auto& [address, value] : tx.sent_to) {
        w.begin_array();
        w.string(address);
        w.u64(value);
        w.end_array();
    }
    w.end_array();
    w.end_object();
}

// The callback gets a row number of TX_MEMBERS and reads exactly that member's value from r, using
// the integer width and sign of the field. A number read with another width than its field would
// change the accepted range.
json::Result<TxInfo> read_tx_info(json::Reader& r)
{
    TxInfo tx;
    auto read = json::read_record(r, TX_SHAPE, [&](std::size_t i) -> json::Result<void> {
        switch (i) {
        case 0: return records::assign(r.read_string(), tx.txid);
        case 1: return records::assign_optional(r, tx.height, [&] { return r.read_u32(); });
        case 2: return records::assign_optional(r, tx.time, [&] { return r.read_i64(); });
        case 3: return records::assign(r.read_bool(), tx.coinbase);
        case 4:
            return records::assign_list(r, tx.inputs, [&] {
                return records::read_pair<std::string, std::uint32_t>(
                    r, [&] { return r.read_string(); }, [&] { return r.read_u32(); });
            });
        case 5:
            return records::assign_list(r, tx.outputs, [&] {
                return records::read_pair<std::uint64_t, std::optional<std::string>>(
                    r, [&] { return r.read_u64(); },
                    [&]() -> json::Result<std::optional<std::string>> {
                        // Here the optional is itself the second half of the pair. A null
                        // therefore has to give a successful result holding an empty optional,
                        // which is different from the unexpected result that reports a read error.
                        std::optional<std::string> address;
                        auto ok = records::assign_optional(r, address, [&] { return r.read_string(); });
                        if (!ok) return std::unexpected(std::move(ok.error()));
                        return address;
                    });
            });
        case 6: return records::assign(r.read_u32(), tx.sapling_spends);
        // Signed, unlike the output values: the net Sapling value of a transaction can be
        // negative.
        case 7: return records::assign(r.read_i64(), tx.sapling_value_balance);
        default:
            return records::assign_list(r, tx.sent_to, [&] {
                return records::read_pair<std::string, std::uint64_t>(
                    r, [&] { return r.read_string(); }, [&] { return r.read_u64(); });
            });
        }
    });
    if (!read) return std::unexpected(std::move(read.error()));
    return tx;
}

// Members are written in the order of NOTE_MEMBERS. The witness goes out even while it is still
// empty, because the table marks it Required and a note without the member would not satisfy it.
void write_note_rec(json::Writer& w, const NoteRec& n)
{
    w.begin_object();
    records::write_string_member(w, "txid", n.txid);
    records::write_u32_member(w, "output_index", n.output_index);
    records::write_u32_member(w, "height", n.height);
    records::write_u64_member(w, "value", n.value);
    records::write_bool_member(w, "internal", n.internal);
    records::write_string_member(w, "recipient", n.recipient);
    records::write_string_member(w, "rseed", n.rseed);
    records::write_string_member(w, "nullifier", n.nullifier);
    records::write_string_member(w, "memo", n.memo);
    records::write_string_member(w, "witness", n.witness);
    records::write_optional_string_member(w, "spent_in", n.spent_in);
    records::write_optional_u32_member(w, "spent_height", n.spent_height);
    w.end_object();
}

// The hex fields are taken as plain strings, neither decoded nor measured here, so success says
// nothing about their length or digits.
json::Result<NoteRec> read_note_rec(json::Reader& r)
{
    NoteRec n;
    auto read = json::read_record(r, NOTE_SHAPE, [&](std::size_t i) -> json::Result<void> {
        switch (i) {
        case 0: return records::assign(r.read_string(), n.txid);
        case 1: return records::assign(r.read_u32(), n.output_index);
        case 2: return records::assign(r.read_u32(), n.height);
        case 3: return records::assign(r.read_u64(), n.value);
        case 4: return records::assign(r.read_bool(), n.internal);
        case 5: return records::assign(r.read_string(), n.recipient);
        case 6: return records::assign(r.read_string(), n.rseed);
        case 7: return records::assign(r.read_string(), n.nullifier);
        case 8: return records::assign(r.read_string(), n.memo);
        case 9: return records::assign(r.read_string(), n.witness);
        case 10: return records::assign_optional(r, n.spent_in, [&] { return r.read_string(); });
        default: return records::assign_optional(r, n.spent_height, [&] { return r.read_u32(); });
        }
    });
    if (!read) return std::unexpected(std::move(read.error()));
    return n;
}

void write_scan_point(json::Writer& w, const ScanPoint& p)
{
    w.begin_object();
    records::write_u32_member(w, "height", p.height);
    records::write_string_member(w, "block_hash", p.block_hash);
    records::write_string_member(w, "tree", p.tree);
    w.name("notes");
    w.begin_array();
    for (const auto& n : p.notes) write_note_rec(w, n);
    w.end_array();
    w.end_object();
}

// Notes are read one by one through read_note_rec, so an error inside a single note fails the
// whole point, and with it the state that contains it.
json::Result<ScanPoint> read_scan_point(json::Reader& r)
{
    ScanPoint p;
    auto read = json::read_record(r, POINT_SHAPE, [&](std::size_t i) -> json::Result<void> {
        switch (i) {
        case 0: return records::assign(r.read_u32(), p.height);
        case 1: return records::assign(r.read_string(), p.block_hash);
        case 2: return records::assign(r.read_string(), p.tree);
        default: return records::assign_list(r, p.notes, [&] { return read_note_rec(r); });
        }
    });
    if (!read) return std::unexpected(std::move(read.error()));
    return p;
}

// std::map iterates in key order, so equal maps give the same text whatever order their entries
// were inserted in. The key is written as the member name and the record repeats its own txid
// inside; the two are not compared here.
void write_tx_map(json::Writer& w, const TxMap& txs)
{
    w.begin_object();
    for (const auto& [key, tx] : txs) {
        w.name(key);
        write_tx_info(w, tx);
    }
    w.end_object();
}

// The map is built locally, so an error in one entry returns that error and no partly filled map.
json::Result<TxMap> read_tx_map(json::Reader& r)
{
    TxMap txs;
    auto read = records::assign_map(r, txs, [&] { return read_tx_info(r); });
    if (!read) return std::unexpected(std::move(read.error()));
    return txs;
}

void write_sapling_state(json::Writer& w, const SaplingState& s)
{
    w.begin_object();
    records::write_u32_member(w, "birthday", s.birthday);
    // A Sapling diversifier has 11 bytes, or 88 bits, which is more than a 64-bit integer can
    // hold; hence the 128-bit calls for both diversifier members here and in the reader.
    records::write_u128_member(w, "next_diversifier", s.next_diversifier);
    records::write_optional_u128_member(w, "current_diversifier", s.current_diversifier);
    records::write_optional_member(w, "tip", s.tip, [&](const ScanPoint& p) { write_scan_point(w, p); });
    w.name("history");
    w.begin_array();
    for (const auto& p : s.history) write_scan_point(w, p);
    w.end_array();
    w.name("txs");
    write_tx_map(w, s.txs);
    w.end_object();
}

json::Result<SaplingState> read_sapling_state(json::Reader& r)
{
    SaplingState s;
    auto read = json::read_record(r, STATE_SHAPE, [&](std::size_t i) -> json::Result<void> {
        switch (i) {
        case 0: return records::assign(r.read_u32(), s.birthday);
        case 1: return records::assign(r.read_u128(), s.next_diversifier);
        case 2: return records::assign_optional(r, s.current_diversifier, [&] { return r.read_u128(); });
        case 3: return records::assign_optional(r, s.tip, [&] { return read_scan_point(r); });
        case 4:
            // The history is a deque and is filled by hand. Clearing first means it holds just the
            // points of this array, and push_back keeps the file's order, which has to stay oldest
            // first.
            s.history.clear();
            return json::read_seq(r, [&]() -> json::Result<void> {
                auto p = read_scan_point(r);
                if (!p) return std::unexpected(std::move(p.error()));
                s.history.push_back(std::move(*p));
                return {};
            });
        default: return records::assign(read_tx_map(r), s.txs);
        }
    });
    if (!read) return std::unexpected(std::move(read.error()));
    return s;
}

SaplingState SaplingState::create(std::uint32_t birthday)
{
    SaplingState state;
    // A birthday of 0 becomes 1, while 1 and 500 stay as they are. The limit is applied when a
    // state is created; read_sapling_state takes the stored number unchanged.
    state.birthday = birthday < 1 ? 1 : birthday;
    return state;
}

}  // namespace wallet
