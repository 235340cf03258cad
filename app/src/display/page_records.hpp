#pragma once
// The records exchanged with the pages, with their JSON forms: camelCase
// members in a fixed order, every member always written (null for an absent
// value); the three records the pages send are read strictly.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/src/display/display_texts.hpp"
#include "app/src/display/status_line.hpp"
#include "app/src/settings/settings_view.hpp"
#include "chain_protocol/src/value/network.hpp"
#include "wallet/src/json/reader.hpp"
#include "wallet/src/json/writer.hpp"
#include "wallet/src/records/rpc_config.hpp"

namespace app {

// ---- sent to the pages -----------------------------------------------------

struct AppStateView {
    bool has_wallet = false;
    bool unlocked = false;
    bool needs_backup = false;
    chain::Network network = chain::Network::Testnet;
};

struct WalletOverview {
    std::string total;
    std::string transparent;
    std::string spendable;
    std::vector<SubBalance> sub;
    std::string shielded;
    std::string shielded_note;
    bool shieldable = false;
    std::optional<chain::Network> network;
    std::vector<TxRow> activity;
    SyncStatus sync;
    std::string scan_note;
    std::optional<wallet::RpcMode> mode;
};

struct HistoryView {
    std::vector<TxRow> rows;
    std::string note;
};

struct AddressView {
    std::string addr;
    std::uint64_t size = 0;  // modules per side, quiet zone included
    std::string qr;          // size × size of '1' (dark) and '0' (light), row by row
};

struct PreviewView {
    std::string id;
    std::string to;
    std::string amount;
    std::string fee;
    std::string total;
    std::string change;  // amount text or "None"
    std::string inputs;
    std::string dust;  // "" when none
    bool sweep = false;
    std::string kind;
    std::string memo;
    std::string notes;
};

struct ChallengeQuestion {
    std::uint64_t n = 0;  // position in the phrase, from 1
    std::vector<std::string> opts;
};

struct ScanProgressView {
    std::uint32_t scanned = 0;
    std::uint32_t target = 0;
};

// ---- received from the pages (SettingsView goes both ways) ----------------

struct Answer {
    std::uint64_t n = 0;
    std::string w;
};

struct SendRequest {
    std::string to;
    std::optional<std::string> amount;
    bool max = false;
    std::optional<std::string> memo;
    bool from_shielded = false;
};


// ---- JSON ------------------------------------------------------------------

void write_json(wallet::json::Writer& w, const AppStateView& v);
void write_json(wallet::json::Writer& w, const WalletOverview& v);
void write_json(wallet::json::Writer& w, const SyncStatus& v);
void write_json(wallet::json::Writer& w, const SubBalance& v);
void write_json(wallet::json::Writer& w, const TxRow& v);
void write_json(wallet::json::Writer& w, const HistoryView& v);
void write_json(wallet::json::Writer& w, const AddressView& v);
void write_json(wallet::json::Writer& w, const PreviewView& v);
void write_json(wallet::json::Writer& w, const ChallengeQuestion& v);
void write_json(wallet::json::Writer& w, const ScanProgressView& v);
void write_json(wallet::json::Writer& w, const SettingsView& v);
// The plain results.
void write_json(wallet::json::Writer& w, const std::string& v);
void write_json(wallet::json::Writer& w, bool v);
void write_json(wallet::json::Writer& w, std::nullopt_t);

template <class T>
void write_json(wallet::json::Writer& w, const std::vector<T>& list)
{
    w.begin_array();
    for (const T& item : list) write_json(w, item);
    w.end_array();
}

template <class T>
void write_json(wallet::json::Writer& w, const std::optional<T>& value)
{
    if (value) write_json(w, *value);
    else w.null();
}

// The compact JSON text of a value.
template <class T>
std::string to_json_text(const T& value)
{
    wallet::json::Writer w;
    write_json(w, value);
    return w.take();
}

// Readers: an object only (the record's name in the type message), unknown
// members ignored, a repeated member refused.
// A string or null (none).
wallet::json::Result<std::optional<std::string>> read_optional_string(wallet::json::Reader& r);
wallet::json::Result<Answer> read_answer(wallet::json::Reader& r);
wallet::json::Result<std::vector<Answer>> read_answers(wallet::json::Reader& r);
wallet::json::Result<SendRequest> read_send_request(wallet::json::Reader& r);
wallet::json::Result<SettingsView> read_settings_view(wallet::json::Reader& r);

}  // namespace app
