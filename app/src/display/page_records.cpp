/*
 * Converts records to and from the JSON exchanged with the pages. Writers emit one object each,
 * with member names and order fixed in the code, and nested records or lists go back through
 * write_json. Readers pair a table of member names with a callback that stores the value for a
 * given table index, so table order and callback cases must change together. A failed read returns
 * the error and no partly filled record.
 */
#include "app/src/display/page_records.hpp"

#include <array>

#include "wallet/src/records/members.hpp"

namespace app {

namespace json = wallet::json;
using wallet::records::assign;
using wallet::records::assign_optional;
using wallet::records::write_optional_i64_member;
using wallet::records::write_optional_member;
using wallet::records::write_optional_u32_member;
using wallet::records::write_u64_member;

namespace {

// One name for text and flags, so that a record's writer reads as its members.
void member(json::Writer& w, std::string_view name, std::string_view text)
{
    wallet::records::write_string_member(w, name, text);
}

// A string literal or an integer passed as the value would pick this overload, since a built-in
// conversion to bool is preferred over building a string_view. Text must therefore arrive as a
// string or string_view, and numbers go through the numeric helpers.
void member(json::Writer& w, std::string_view name, bool value)
{
    wallet::records::write_bool_member(w, name, value);
}

template <class T>
void member_value(json::Writer& w, std::string_view name, const T& value)
{
    // The name has to precede its value in the writer. The matching write_json is chosen by T, so
    // a new nested type needs its own overload.
    w.name(name);
    write_json(w, value);
}

}  // namespace

void write_json(json::Writer& w, const std::string& v)
{
    w.string(v);
}

void write_json(json::Writer& w, bool v)
{
    w.boolean(v);
}

// Lets an empty optional be written as a plain JSON null.
void write_json(json::Writer& w, std::nullopt_t)
{
    w.null();
}

void write_json(json::Writer& w, const AppStateView& v)
{
    w.begin_object();
    member(w, "hasWallet", v.has_wallet);
    member(w, "unlocked", v.unlocked);
    member(w, "needsBackup", v.needs_backup);
    // The network goes out as its name and not as the enum's number, so reordering the enum would
    // not change the JSON.
    member(w, "network", chain::network_name(v.network));
    w.end_object();
}

void write_json(json::Writer& w, const SyncStatus& v)
{
    w.begin_object();
    member(w, "ok", v.ok);
    member(w, "label", v.label);
    member(w, "detail", v.detail);
    w.end_object();
}

void write_json(json::Writer& w, const SubBalance& v)
{
    w.begin_object();
    member(w, "label", v.label);
    member(w, "value", v.value);
    w.end_object();
}

// A pending transaction has no height, so height and time use the optional helpers, while
// confirmations is always a number, 0 by default. The direction, label, tag and signed amount are
// finished texts by this point.
void write_json(json::Writer& w, const TxRow& v)
{
    w.begin_object();
    member(w, "dir", v.dir);
    member(w, "label", v.label);
    member(w, "tag", v.tag);
    member(w, "amt", v.amt);
    write_optional_i64_member(w, "time", v.time);
    write_optional_u32_member(w, "height", v.height);
    write_u64_member(w, "confirmations", v.confirmations);
    member(w, "txid", v.txid);
    w.end_object();
}

void write_json(json::Writer& w, const WalletOverview& v)
{
    w.begin_object();
    member(w, "total", v.total);
    member(w, "transparent", v.transparent);
    member(w, "spendable", v.spendable);
    member_value(w, "sub", v.sub);
    member(w, "shielded", v.shielded);
    member(w, "shieldedNote", v.shielded_note);
    member(w, "shieldable", v.shieldable);
    // The optional helper leaves the form of the value to this callback, which supplies the
    // network's name.
    write_optional_member(w, "network", v.network, [&](chain::Network n) { w.string(chain::network_name(n)); });
    member_value(w, "activity", v.activity);
    member_value(w, "sync", v.sync);
    member(w, "scanNote", v.scan_note);
    write_optional_member(w, "mode", v.mode, [&](wallet::RpcMode m) {
        // The enum value serves as an index, so RPC_MODE_NAMES must list the names in the order of
        // the enum and cover each of its values.
        w.string(wallet::RPC_MODE_NAMES[static_cast<std::size_t>(m)]);
    });
    w.end_object();
}

void write_json(json::Writer& w, const HistoryView& v)
{
    w.begin_object();
    member_value(w, "rows", v.rows);
    member(w, "note", v.note);
    w.end_object();
}

void write_json(json::Writer& w, const AddressView& v)
{
    w.begin_object();
    member(w, "addr", v.addr);
    write_u64_member(w, "size", v.size);
    member(w, "qr", v.qr);
    w.end_object();
}

// These members all go through the text-or-flag helper. A numeric field added here needs
// write_u64_member, or it would come out as true or false.
void write_json(json::Writer& w, const PreviewView& v)
{
    w.begin_object();
    member(w, "id", v.id);
    member(w, "to", v.to);
    member(w, "amount", v.amount);
    member(w, "fee", v.fee);
    member(w, "total", v.total);
    member(w, "change", v.change);
    member(w, "inputs", v.inputs);
    member(w, "dust", v.dust);
    member(w, "sweep", v.sweep);
    member(w, "kind", v.kind);
    member(w, "memo", v.memo);
    member(w, "notes", v.notes);
    w.end_object();
}

void write_json(json::Writer& w, const ChallengeQuestion& v)
{
    w.begin_object();
    write_u64_member(w, "n", v.n);
    member_value(w, "opts", v.opts);
    w.end_object();
}

void write_json(json::Writer& w, const ScanProgressView& v)
{
    w.begin_object();
    write_u64_member(w, "scanned", v.scanned);
    write_u64_member(w, "target", v.target);
    w.end_object();
}

// The seven names are those in SETTINGS_VIEW_MEMBERS, so a rename has to be made in both places.
void write_json(json::Writer& w, const SettingsView& v)
{
    w.begin_object();
    member(w, "network", chain::network_name(v.network));
    member(w, "nodeMode", wallet::RPC_MODE_NAMES[static_cast<std::size_t>(v.node_mode)]);
    write_u64_member(w, "rpcPort", v.rpc_port);
    member(w, "cookiePath", v.cookie_path);
    member(w, "customUrl", v.custom_url);
    member(w, "allowUnshieldedCoinbase", v.allow_unshielded_coinbase);
    member(w, "publicUrl", v.public_url);
    w.end_object();
}

// ---- readers ---------------------------------------------------------------

namespace {

constexpr std::array ANSWER_MEMBERS{
    json::Member{"n", json::Presence::Required},
    json::Member{"w", json::Presence::Required},
};
constexpr json::RecordShape ANSWER_SHAPE{"struct Answer", "", ANSWER_MEMBERS};

// Positions in this table are the case numbers in read_send_request: "amount" is 1 and "memo" is
// 3. Moving a row without moving its case would store a value in the wrong field.
constexpr std::array SEND_REQUEST_MEMBERS{
    json::Member{"to", json::Presence::Required},      json::Member{"amount", json::Presence::Optional},
    json::Member{"max", json::Presence::Required},     json::Member{"memo", json::Presence::Optional},
    json::Member{"fromShielded", json::Presence::Default},
};
constexpr json::RecordShape SEND_REQUEST_SHAPE{"struct SendRequest", "", SEND_REQUEST_MEMBERS};

constexpr std::array SETTINGS_VIEW_MEMBERS{
    json::Member{"network", json::Presence::Required},
    json::Member{"nodeMode", json::Presence::Required},
    json::Member{"rpcPort", json::Presence::Required},
    json::Member{"cookiePath", json::Presence::Required},
    json::Member{"customUrl", json::Presence::Default},
    json::Member{"allowUnshieldedCoinbase", json::Presence::Default},
    json::Member{"publicUrl", json::Presence::Default},
};
constexpr json::RecordShape SETTINGS_VIEW_SHAPE{"struct SettingsView", "", SETTINGS_VIEW_MEMBERS};

}  // namespace

// Gives optional text the same result form as the plain readers, so assign can store it like any
// other value.
json::Result<std::optional<std::string>> read_optional_string(json::Reader& r)
{
    std::optional<std::string> out;
    auto read = assign_optional(r, out, [&] { return r.read_string(); });
    if (!read) return std::unexpected(std::move(read.error()));
    return out;
}

json::Result<Answer> read_answer(json::Reader& r)
{
    // Filled in place and returned only after the whole record was read, so a caller does not see
    // half an answer.
    Answer a;
    auto read = json::read_record(r, ANSWER_SHAPE, [&](std::size_t i) -> json::Result<void> {
        if (i == 0) return assign(r.read_usize(), a.n);
        return assign(r.read_string(), a.w);
    });
    if (!read) return std::unexpected(std::move(read.error()));
    return a;
}

json::Result<std::vector<Answer>> read_answers(json::Reader& r)
{
    std::vector<Answer> out;
    // The list is built from read_answer, and on failure the answers already read are discarded
    // with the local vector.
    auto read = wallet::records::assign_list(r, out, [&] { return read_answer(r); });
    if (!read) return std::unexpected(std::move(read.error()));
    return out;
}

json::Result<SendRequest> read_send_request(json::Reader& r)
{
    SendRequest q;
    auto read = json::read_record(r, SEND_REQUEST_SHAPE, [&](std::size_t i) -> json::Result<void> {
        switch (i) {
        case 0: return assign(r.read_string(), q.to);
        case 1: return assign(read_optional_string(r), q.amount);
        case 2: return assign(r.read_bool(), q.max);
        case 3: return assign(read_optional_string(r), q.memo);
        // Index 4, "fromShielded", lands here. A sixth table row without its own case would also
        // be read as a flag and overwrite this field.
        default: return assign(r.read_bool(), q.from_shielded);
        }
    });
    if (!read) return std::unexpected(std::move(read.error()));
    return q;
}

json::Result<SettingsView> read_settings_view(json::Reader& r)
{
    // A member for which the callback is not run keeps the value SettingsView starts with.
    SettingsView v;
    auto read = json::read_record(r, SETTINGS_VIEW_SHAPE, [&](std::size_t i) -> json::Result<void> {
        switch (i) {
        case 0: return assign(wallet::read_network(r), v.network);
        case 1: return assign(wallet::read_rpc_mode(r), v.node_mode);
        // The 16-bit reader matches the range of a port, 0 to 65535. Zero is not singled out here.
        case 2: return assign(r.read_u16(), v.rpc_port);
        case 3: return assign(r.read_string(), v.cookie_path);
        case 4: return assign(r.read_string(), v.custom_url);
        case 5: return assign(r.read_bool(), v.allow_unshielded_coinbase);
        // The last row, index 6, is the public URL; new rows need a case above this one.
        default: return assign(r.read_string(), v.public_url);
        }
    });
    if (!read) return std::unexpected(std::move(read.error()));
    return v;
}

}  // namespace app
