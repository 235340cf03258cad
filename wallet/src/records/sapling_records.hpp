#pragma once
// The Sapling scan state and the transaction records of the wallet file:
// SaplingState, ScanPoint, NoteRec and TxInfo, with their JSON forms.

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "wallet/src/json/reader.hpp"
#include "wallet/src/json/writer.hpp"

namespace wallet {

struct TxInfo {
    std::string txid;  // display hex
    std::optional<std::uint32_t> height;
    std::optional<std::int64_t> time;
    bool coinbase = false;
    std::vector<std::pair<std::string, std::uint32_t>> inputs;                 // previous txid, index
    std::vector<std::pair<std::uint64_t, std::optional<std::string>>> outputs;  // value, address
    std::uint32_t sapling_spends = 0;
    std::int64_t sapling_value_balance = 0;
    std::vector<std::pair<std::string, std::uint64_t>> sent_to;  // Sapling address, value

    bool operator==(const TxInfo&) const = default;
};

struct NoteRec {
    std::string txid;  // display hex
    std::uint32_t output_index = 0;
    std::uint32_t height = 0;
    std::uint64_t value = 0;
    bool internal = false;
    std::string recipient;  // 43 bytes, hex
    std::string rseed;      // kind byte and 32 bytes, hex
    std::string nullifier;  // 32 bytes, hex
    std::string memo;       // 512 bytes, hex
    std::string witness;    // witness form, hex; empty until a checkpoint writes it
    std::optional<std::string> spent_in;
    std::optional<std::uint32_t> spent_height;

    bool operator==(const NoteRec&) const = default;
};

struct ScanPoint {
    std::uint32_t height = 0;
    std::string block_hash;  // display hex
    std::string tree;        // tree form, hex
    std::vector<NoteRec> notes;

    bool operator==(const ScanPoint&) const = default;
};

using TxMap = std::map<std::string, TxInfo>;  // keys in byte order

struct SaplingState {
    std::uint32_t birthday = 0;
    json::u128 next_diversifier = 0;
    std::optional<json::u128> current_diversifier;
    std::optional<ScanPoint> tip;
    std::deque<ScanPoint> history;  // oldest first
    TxMap txs;

    // The state of a new wallet: birthday raised to at least 1, nothing
    // scanned, no diversifier issued.
    static SaplingState create(std::uint32_t birthday);

    bool operator==(const SaplingState&) const = default;
};

void write_tx_info(json::Writer& w, const TxInfo& tx);
void write_note_rec(json::Writer& w, const NoteRec& note);
void write_scan_point(json::Writer& w, const ScanPoint& point);
void write_sapling_state(json::Writer& w, const SaplingState& state);
void write_tx_map(json::Writer& w, const TxMap& txs);

json::Result<TxInfo> read_tx_info(json::Reader& r);
json::Result<NoteRec> read_note_rec(json::Reader& r);
json::Result<ScanPoint> read_scan_point(json::Reader& r);
json::Result<SaplingState> read_sapling_state(json::Reader& r);
json::Result<TxMap> read_tx_map(json::Reader& r);

}  // namespace wallet
