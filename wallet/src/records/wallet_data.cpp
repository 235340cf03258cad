/*
 * Builds the complete wallet record as one JSON text and parses it back, and also copies and
 * compares records. Writing streams the parts through a single writer in table order and wraps the
 * finished text in a SecretString, since it contains the seed phrase and the imported keys in the
 * clear. Reading maps member rows to fields and delegates nested parts to the readers of the node
 * settings, the scan state and the stored outputs. Several parts can also be written or read on
 * their own through the functions between the two ends.
 */
#include "wallet/src/records/wallet_data.hpp"

#include <array>

#include "wallet/src/records/members.hpp"

namespace wallet {

namespace {

using json::Presence;

// Row numbers are the cases of read_imported_key. The secret is row 0 and has a case of its own
// there, because its field is not a plain string.
constexpr std::array<json::Member, 3> KEY_MEMBERS{{
    {"secret_hex", Presence::Required},
    {"address", Presence::Required},
    {"label", Presence::Optional},
}};
constexpr json::RecordShape KEY_SHAPE{"struct ImportedKey", "struct ImportedKey with 3 elements", KEY_MEMBERS};

// The last two rows are Default, unlike the other amounts and lists. When they are not read,
// PendingTx keeps its initial values, an empty nullifier list and a shielded change of 0.
constexpr std::array<json::Member, 11> PENDING_MEMBERS{{
    {"txid", Presence::Required},
    {"inputs", Presence::Required},
    {"to", Presence::Required},
    {"amount", Presence::Required},
    {"fee", Presence::Required},
    {"change", Presence::Required},
    {"change_address", Presence::Optional},
    {"expiry_height", Presence::Required},
    {"created", Presence::Required},
    {"nullifiers", Presence::Default},
    {"shielded_change", Presence::Default},
}};
constexpr json::RecordShape PENDING_SHAPE{"struct PendingTx", "struct PendingTx with 11 elements", PENDING_MEMBERS};

constexpr std::array<json::Member, 3> TRANSPARENT_MEMBERS{{
    {"height", Presence::Required},
    {"utxos", Presence::Required},
    {"txs", Presence::Required},
}};
constexpr json::RecordShape TRANSPARENT_SHAPE{"struct TransparentState", "struct TransparentState with 3 elements",
                                              TRANSPARENT_MEMBERS};

// The first five rows are Required: without phrase, network, node settings and the two counters
// there is no record. The other six are Default and leave their fields as WalletData initialises
// them. A new member needs a row, a case in read_wallet_data, a write in write_wallet_data, the
// new count in the shape text, and its place in clone and operator==.
constexpr std::array<json::Member, 11> WALLET_MEMBERS{{
    {"seed_phrase", Presence::Required},
    {"network", Presence::Required},
    {"rpc", Presence::Required},
    {"next_external", Presence::Required},
    {"next_internal", Presence::Required},
    {"imported", Presence::Default},
    {"labels", Presence::Default},
    {"pending", Presence::Default},
    {"coinbase_cache", Presence::Default},
    {"sapling", Presence::Default},
    {"transparent", Presence::Default},
}};
constexpr json::RecordShape WALLET_SHAPE{"struct WalletData", "struct WalletData with 11 elements", WALLET_MEMBERS};

// The secret is copied in the clear into the writer's buffer, so the text has to end up in a
// SecretString, as write_wallet_data arranges.
void write_imported_key(json::Writer& w, const ImportedKey& k)
{
    w.begin_object();
    records::write_string_member(w, "secret_hex", k.secret_hex.view());
    records::write_string_member(w, "address", k.address);
    records::write_optional_string_member(w, "label", k.label);
    w.end_object();
}

void write_pending_tx(json::Writer& w, const PendingTx& p)
{
    w.begin_object();
    records::write_string_member(w, "txid", p.txid);
    records::write_string_list_member(w, "inputs", p.inputs);
    records::write_string_member(w, "to", p.to);
    records::write_u64_member(w, "amount", p.amount);
    records::write_u64_member(w, "fee", p.fee);
    records::write_u64_member(w, "change", p.change);
    records::write_optional_string_member(w, "change_address", p.change_address);
    records::write_u32_member(w, "expiry_height", p.expiry_height);
    records::write_u64_member(w, "created", p.created);
    records::write_string_list_member(w, "nullifiers", p.nullifiers);
    records::write_u64_member(w, "shielded_change", p.shielded_change);
    w.end_object();
}

}  // namespace

// Copies field by field, using clone for the seed phrase and for the imported keys, which hold
// secrets too. The list is kept by hand: a field left out still compiles, and the copy then
// silently carries its default value.
WalletData WalletData::clone() const
{
    WalletData d;
    d.seed_phrase = seed_phrase.clone();
    d.network = network;
    d.rpc = rpc;
    d.next_external = next_external;
    d.next_internal = next_internal;
    for (const auto& k : imported) d.imported.push_back(k.clone());
    d.labels = labels;
    d.pending = pending;
    d.coinbase_cache = coinbase_cache;
    d.sapling = sapling;
    d.transparent = transparent;
    return d;
}

// Secrets are compared by content through view, the rest with the operators of their types. This
// list is also kept by hand, so a forgotten field would make differing records compare equal.
bool WalletData::operator==(const WalletData& o) const
{
    return seed_phrase.view() == o.seed_phrase.view() && network == o.network && rpc == o.rpc &&
           next_external == o.next_external && next_internal == o.next_internal && imported == o.imported &&
           labels == o.labels && pending == o.pending && coinbase_cache == o.coinbase_cache &&
           sapling == o.sapling && transparent == o.transparent;
}

json::Result<ImportedKey> read_imported_key(json::Reader& r)
{
    ImportedKey k;
    auto read = json::read_record(r, KEY_SHAPE, [&](std::size_t i) -> json::Result<void> {
        switch (i) {
        case 0: {
            auto s = r.read_string();
            if (!s) return std::unexpected(std::move(s.error()));
            // The string is moved into the secret type instead of being copied, so this step
            // leaves no second live string with the key. The error is checked first, as there is
            // no string to take after a failed read.
            k.secret_hex = platform::SecretString(std::move(*s));
            return {};
        }
        case 1: return records::assign(r.read_string(), k.address);
        default: return records::assign_optional(r, k.label, [&] { return r.read_string(); });
        }
    });
    if (!read) return std::unexpected(std::move(read.error()));
    return k;
}

// Row numbers of PENDING_MEMBERS select the field. The expiry height is read as 32 bits and the
// amounts as 64, matching PendingTx, so a height above 4294967295 does not fit.
json::Result<PendingTx> read_pending_tx(json::Reader& r)
{
    PendingTx p;
    auto read = json::read_record(r, PENDING_SHAPE, [&](std::size_t i) -> json::Result<void> {
        switch (i) {
        case 0: return records::assign(r.read_string(), p.txid);
        case 1: return records::assign(records::read_string_list(r), p.inputs);
        case 2: return records::assign(r.read_string(), p.to);
        case 3: return records::assign(r.read_u64(), p.amount);
        case 4: return records::assign(r.read_u64(), p.fee);
        case 5: return records::assign(r.read_u64(), p.change);
        case 6: return records::assign_optional(r, p.change_address, [&] { return r.read_string(); });
        case 7: return records::assign(r.read_u32(), p.expiry_height);
        case 8: return records::assign(r.read_u64(), p.created);
        case 9: return records::assign(records::read_string_list(r), p.nullifiers);
        default: return records::assign(r.read_u64(), p.shielded_change);
        }
    });
    if (!read) return std::unexpected(std::move(read.error()));
    return p;
}

// Stored outputs keep the order of the vector, and the transactions use the same map form as the
// Sapling state, so a change to write_tx_map alters both places in the wallet file.
void write_transparent_state(json::Writer& w, const TransparentState& t)
{
    w.begin_object();
    records::write_u32_member(w, "height", t.height);
    w.name("utxos");
    w.begin_array();
    for (const auto& u : t.utxos) write_stored_utxo(w, u);
    w.end_array();
    w.name("txs");
    write_tx_map(w, t.txs);
    w.end_object();
}

// Nested errors from an output or a transaction end the read, and the partly filled local state is
// dropped.
json::Result<TransparentState> read_transparent_state(json::Reader& r)
{
    TransparentState t;
    auto read = json::read_record(r, TRANSPARENT_SHAPE, [&](std::size_t i) -> json::Result<void> {
        switch (i) {
        case 0: return records::assign(r.read_u32(), t.height);
        case 1: return records::assign_list(r, t.utxos, [&] { return read_stored_utxo(r); });
        default: return records::assign(read_tx_map(r), t.txs);
        }
    });
    if (!read) return std::unexpected(std::move(read.error()));
    return t;
}

// The keys are addresses and the values are label texts, the reverse of which would also parse,
// since both are strings.
json::Result<std::map<std::string, std::string>> read_labels(json::Reader& r)
{
    std::map<std::string, std::string> labels;
    auto read = records::assign_map(r, labels, [&] { return r.read_string(); });
    if (!read) return std::unexpected(std::move(read.error()));
    return labels;
}

json::Result<std::map<std::string, bool>> read_coinbase_cache(json::Reader& r)
{
    std::map<std::string, bool> cache;
    auto read = records::assign_map(r, cache, [&] { return r.read_bool(); });
    if (!read) return std::unexpected(std::move(read.error()));
    return cache;
}

void write_sapling_member(json::Writer& w, const std::optional<SaplingState>& sapling)
{
    records::write_optional_member(w, "sapling", sapling, [&](const SaplingState& s) { write_sapling_state(w, s); });
}

// Writes the name as well as the object, so it must be called inside an open object. An empty
// cache gives {} and keeps the member present.
void write_coinbase_cache_member(json::Writer& w, const std::map<std::string, bool>& cache)
{
    w.name("coinbase_cache");
    w.begin_object();
    for (const auto& [txid, coinbase] : cache) {
        w.name(txid);
        w.boolean(coinbase);
    }
    w.end_object();
}

std::expected<platform::SecretString, WalletError> write_wallet_data(const WalletData& d)
{
    json::Writer w(128);
    w.begin_object();
    records::write_string_member(w, "seed_phrase", d.seed_phrase.view());
    // The name written here comes from chain::network_name but is read back by read_network, so
    // both must spell the networks alike or the file cannot be loaded.
    records::write_string_member(w, "network", chain::network_name(d.network));
    w.name("rpc");
    // This is the one step that can fail. Returning at once abandons the local writer with its
    // unfinished object, so the caller gets either the complete text or an error.
    if (auto ok = write_rpc_config(w, d.rpc); !ok) return std::unexpected(std::move(ok.error()));
    records::write_u32_member(w, "next_external", d.next_external);
    records::write_u32_member(w, "next_internal", d.next_internal);
    w.name("imported");
    w.begin_array();
    for (const auto& k : d.imported) write_imported_key(w, k);
    w.end_array();
    w.name("labels");
    w.begin_object();
    for (const auto& [address, label] : d.labels) {
        w.name(address);
        w.string(label);
    }
    w.end_object();
    w.name("pending");
    w.begin_array();
    for (const auto& p : d.pending) write_pending_tx(w, p);
    w.end_array();
    write_coinbase_cache_member(w, d.coinbase_cache);
    write_sapling_member(w, d.sapling);
    w.name("transparent");
    write_transparent_state(w, d.transparent);
    w.end_object();
    // Taking the buffer out of the writer hands the finished text to the secret type as the last
    // step, after the outer object is closed.
    return platform::SecretString(w.take());
}

std::expected<WalletData, std::string> read_wallet_data(std::span<const std::uint8_t> bytes)
{
    // A view on the caller's bytes without a copy of the clear text; the bytes must stay valid
    // until parsing ends. The cast is allowed because char may alias any object.
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    auto data = json::read_document<WalletData>(text, [](json::Reader& r) -> json::Result<WalletData> {
        WalletData d;
        auto read = json::read_record(r, WALLET_SHAPE, [&](std::size_t i) -> json::Result<void> {
            switch (i) {
            case 0: {
                auto s = r.read_string();
                if (!s) return std::unexpected(std::move(s.error()));
                // As with the imported keys, the phrase moves straight from the parsed string into
                // the secret type.
                d.seed_phrase = platform::SecretString(std::move(*s));
                return {};
            }
            case 1: return records::assign(read_network(r), d.network);
            case 2: return records::assign(read_rpc_config(r), d.rpc);
            case 3: return records::assign(r.read_u32(), d.next_external);
            case 4: return records::assign(r.read_u32(), d.next_internal);
            case 5: return records::assign_list(r, d.imported, [&] { return read_imported_key(r); });
            case 6: return records::assign(read_labels(r), d.labels);
            case 7: return records::assign_list(r, d.pending, [&] { return read_pending_tx(r); });
            case 8: return records::assign(read_coinbase_cache(r), d.coinbase_cache);
            // A null leaves the optional empty, which means no Sapling state. That differs from a
            // state that is present but has no tip.
            case 9: return records::assign_optional(r, d.sapling, [&] { return read_sapling_state(r); });
            default: return records::assign(read_transparent_state(r), d.transparent);
            }
        });
        if (!read) return std::unexpected(std::move(read.error()));
        return d;
    });
    if (!data) return std::unexpected(data.error().text());
    // The outer and inner results have different error types, so the record is moved out of one
    // and into the other; the error above is flattened to text for the same reason.
    return std::move(*data);
}

}  // namespace wallet
