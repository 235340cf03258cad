/*
 * Builds one text line per event of a command and sends it through write_command_log to a
 * replaceable writer. The writer is shared by the whole process, and both its replacement and its
 * use take the same mutex. Typed recipients and failure sentences pass through the redaction
 * helpers before they reach it, while refusal reasons, kinds and txids are joined as given.
 */
#include "app/src/commands/command_log.hpp"

#include <mutex>

#include "app/src/state/user_message.hpp"
#include "chain_protocol/src/value/amount.hpp"

namespace app {

namespace {

std::mutex g_writer_lock;
LogWriter g_writer = [](LogLevel level, std::string_view message) { write_log(level, message); };

}  // namespace

LogWriter set_command_log_writer(LogWriter writer)
{
    std::lock_guard guard(g_writer_lock);
    // After the swap the parameter holds the former writer, which is what goes back to the caller.
    std::swap(g_writer, writer);
    return writer;
}

void write_command_log(LogLevel level, std::string_view message)
{
    // Held while the writer runs, so lines from several threads do not interleave; a writer must
    // not call back into this function or set_command_log_writer, since std::mutex is not
    // recursive.
    std::lock_guard guard(g_writer_lock);
    // An empty writer drops the line instead of throwing std::bad_function_call.
    if (g_writer) g_writer(level, message);
}

std::string log_amount(std::uint64_t zats)
{
    return chain::format_amount(zats);
}

void log_preview_requested(std::string_view label, std::string_view recipient)
{
    write_command_log(LogLevel::Info, std::string(label) + ": preview requested, to " +
                                          typed_text_for_log({TypedField::Address, recipient}));
}

void log_refused(std::string_view label, std::string_view reason)
{
    write_command_log(LogLevel::Error, std::string(label) + ": refused, " + std::string(reason));
}

// The label's name is a view, so its text must live until this call returns.
void log_failed(const LogLabel& label, const wallet::WalletError& error)
{
    write_command_log(LogLevel::Error, std::string(label.name) + ": failed, " + std::string(error.name()) + ": " +
                                           sentence_for_log(user_message(error), label.typed));
}

void log_preview_ok(std::string_view label, std::string_view kind, std::uint64_t amount, std::uint64_t fee,
                    std::uint64_t input_count, std::uint64_t note_count)
{
    write_command_log(LogLevel::Info, std::string(label) + ": preview ok, kind " + std::string(kind) + ", amount " +
                                          log_amount(amount) + ", fee " + log_amount(fee) + ", " +
                                          std::to_string(input_count) + " inputs, " + std::to_string(note_count) +
                                          " notes");
}

void log_preview_ok(std::string_view label, const wallet::Preview& preview)
{
    log_preview_ok(label, preview.kind, preview.amount, preview.fee, preview.inputs, preview.notes);
}

void log_signing(std::string_view label, std::uint64_t amount, std::uint64_t fee)
{
    write_command_log(LogLevel::Info, std::string(label) + ": signing and broadcasting, amount " +
                                          log_amount(amount) + ", fee " + log_amount(fee));
}

void log_broadcast_ok(std::string_view label, std::string_view txid)
{
    write_command_log(LogLevel::Info, std::string(label) + ": broadcast ok, txid " + std::string(txid));
}

}  // namespace app
