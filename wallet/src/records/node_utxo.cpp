/*
 * Reads and writes unspent outputs as JSON in two forms: the node's six members, and a stored form
 * that adds a coinbase flag. The record reader works from a member table and calls back with an
 * index into it, which selects the field to fill. Both forms share the same member reader and
 * writer for the first six, so table order, case numbers and the flag's index 6 must stay in step.
 */
#include "wallet/src/records/node_utxo.hpp"

#include <array>

#include "wallet/src/records/members.hpp"

namespace wallet {

namespace {

// A member's position here is the index that read_node_member switches on, so reordering the table
// means renumbering the cases.
constexpr std::array<json::Member, 6> NODE_MEMBERS{{
    {"address", json::Presence::Required},
    {"txid", json::Presence::Required},
    {"outputIndex", json::Presence::Required},
    {"script", json::Presence::Required},
    {"satoshis", json::Presence::Required},
    {"height", json::Presence::Required},
}};
constexpr json::RecordShape NODE_SHAPE{"struct NodeUtxo", "struct NodeUtxo with 6 elements", NODE_MEMBERS};

// The node's six members, then the added flag.
constexpr std::array<json::Member, 7> STORED_MEMBERS = [] {
    // Copying the node's table keeps indexes 0 to 5 the same in both forms, which lets the stored
    // reader reuse read_node_member.
    std::array<json::Member, 7> members{};
    for (std::size_t i = 0; i < NODE_MEMBERS.size(); ++i) members[i] = NODE_MEMBERS[i];
    members[6] = {"coinbase", json::Presence::Required};
    return members;
}();
// The added flag is checked before the node's members.
constexpr std::array<std::size_t, 7> STORED_MISSING_ORDER{6, 0, 1, 2, 3, 4, 5};
constexpr json::RecordShape STORED_SHAPE{"struct StoredUtxo", "", STORED_MEMBERS, STORED_MISSING_ORDER};

json::Result<void> read_node_member(json::Reader& r, std::size_t i, NodeUtxo& u)
{
    switch (i) {
    case 0: return records::assign(r.read_string(), u.address);
    case 1: return records::assign(r.read_string(), u.txid);
    case 2: return records::assign(r.read_u32(), u.output_index);
    case 3: return records::assign(r.read_string(), u.script);
    case 4: return records::assign(r.read_u64(), u.satoshis);
    // Index 5 arrives here, and so would any larger one, so callers must deal with members of
    // their own first.
    default: return records::assign(r.read_u32(), u.height);
    }
}

void write_node_members(json::Writer& w, const NodeUtxo& u)
{
    // No braces are written here, so each caller can place these members inside its own object and
    // add more after them.
    records::write_string_member(w, "address", u.address);
    records::write_string_member(w, "txid", u.txid);
    records::write_u32_member(w, "outputIndex", u.output_index);
    records::write_string_member(w, "script", u.script);
    records::write_u64_member(w, "satoshis", u.satoshis);
    records::write_u32_member(w, "height", u.height);
}

}  // namespace

void write_node_utxo(json::Writer& w, const NodeUtxo& u)
{
    w.begin_object();
    write_node_members(w, u);
    w.end_object();
}

json::Result<NodeUtxo> read_node_utxo(json::Reader& r)
{
    // Fields are filled as the callbacks arrive. If one fails, the partly filled value is dropped
    // and only the error is returned.
    NodeUtxo u;
    auto read = json::read_record(r, NODE_SHAPE, [&](std::size_t i) { return read_node_member(r, i, u); });
    if (!read) return std::unexpected(std::move(read.error()));
    return u;
}

void write_stored_utxo(json::Writer& w, const StoredUtxo& s)
{
    w.begin_object();
    write_node_members(w, s.utxo);
    records::write_bool_member(w, "coinbase", s.coinbase);
    w.end_object();
}

json::Result<StoredUtxo> read_stored_utxo(json::Reader& r)
{
    StoredUtxo s;
    auto read = json::read_record(r, STORED_SHAPE, [&](std::size_t i) -> json::Result<void> {
        // The flag has to be taken out before the shared reader, whose default case would read it
        // as a height.
        if (i == 6) return records::assign(r.read_bool(), s.coinbase);
        return read_node_member(r, i, s.utxo);
    });
    if (!read) return std::unexpected(std::move(read.error()));
    return s;
}

}  // namespace wallet
