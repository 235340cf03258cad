#pragma once
// The command log lines of the money-moving commands: request, result,
// signing, broadcast, refusal and failure, each one line of the log.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/src/commands/log_redaction.hpp"
#include "app/src/log/log.hpp"
#include "wallet/src/error.hpp"
#include "wallet/src/wallet/preview_record.hpp"

namespace app {

// Where the lines go: the program's log (write_log) unless a test replaced it.
using LogWriter = std::function<void(LogLevel, std::string_view)>;
// Replaces the writer and gives back the one it replaced.
LogWriter set_command_log_writer(LogWriter writer);
void write_command_log(LogLevel level, std::string_view message);

// The label of a command's lines, with the texts the user typed for the
// command that its failure sentence may repeat.
struct LogLabel {
    LogLabel(const char* name) : name(name) {}
    LogLabel(std::string_view name) : name(name) {}
    LogLabel(const std::string& name) : name(name) {}
    LogLabel(std::string_view name, std::vector<TypedText> typed) : name(name), typed(std::move(typed)) {}

    std::string_view name;
    std::vector<TypedText> typed;
};

// "<label>: preview requested, to <recipient>", the recipient redacted when
// it is an address and hidden when it is not (typed_text_for_log)
void log_preview_requested(std::string_view label, std::string_view recipient);
// "<label>: refused, <reason>" (the reason is written as it is)
void log_refused(std::string_view label, std::string_view reason);
// "<label>: failed, <variant name>: <sentence>", the sentence redacted and
// the label's typed texts hidden in it (sentence_for_log)
void log_failed(const LogLabel& label, const wallet::WalletError& error);
// "<label>: preview ok, kind <kind>, amount <a>, fee <f>, <n> inputs, <m> notes"
// (the count words stay plural for every count)
void log_preview_ok(std::string_view label, std::string_view kind, std::uint64_t amount, std::uint64_t fee,
                    std::uint64_t input_count, std::uint64_t note_count);
// The same from the engine's preview.
void log_preview_ok(std::string_view label, const wallet::Preview& preview);
// "<label>: signing and broadcasting, amount <a>, fee <f>"
void log_signing(std::string_view label, std::uint64_t amount, std::uint64_t fee);
// "<label>: broadcast ok, txid <txid>"
void log_broadcast_ok(std::string_view label, std::string_view txid);

// Amount text of a log line: coins with 8 fraction digits, no unit.
std::string log_amount(std::uint64_t zats);

}  // namespace app
