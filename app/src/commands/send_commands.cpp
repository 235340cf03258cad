/*
 * Turns send, sweep and shield requests into previews, and a confirmed preview into a signed and
 * broadcast transaction. A preview command checks the backup state, waits for a worker pass, runs
 * the engine on the wallet and stores the result in app.previews under its id, while the page gets
 * display texts. Confirming takes that stored copy out of the map, so what is signed comes from
 * the command's own data and not from the page. Cancelling removes the entry the same way. Key
 * import is separate: it adds a key to the wallet and wakes the worker.
 */
#include "app/src/commands/send_commands.hpp"

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/src/commands/wallet_operation.hpp"
#include "app/src/worker/sync_worker.hpp"
#include "platform/src/text.hpp"
#include "wallet/src/amount_text.hpp"
#include "wallet/src/wallet/addresses.hpp"
#include "wallet/src/wallet/broadcast.hpp"
#include "wallet/src/wallet/confirm.hpp"
#include "wallet/src/wallet/preview.hpp"

namespace app {

namespace {

constexpr std::string_view MAX_WITH_MEMO_SENTENCE =
    "MAX only sweeps the transparent balance without a memo. Enter an amount.";
constexpr std::string_view NO_LONGER_VALID_SENTENCE = "This preview is no longer valid. Review the send again.";
constexpr std::string_view OVERFLOW_SENTENCE = "Internal error: amount plus fee overflows.";
constexpr std::string_view IMPORTED_KEY_LABEL = "Imported key";

using PreviewOutcome = std::expected<wallet::Preview, wallet::WalletError>;

// The sum of amount and fee is not checked here, so register_preview must rule out overflow before
// calling this. Zero change is shown as "None", while zero dust becomes an empty text.
PreviewView preview_view(const wallet::Preview& p)
{
    PreviewView view;
    view.id = p.id;
    view.to = p.to;
    view.amount = format_amount_with_ticker(p.amount);
    view.fee = format_amount_with_ticker(p.fee);
    view.total = format_amount_with_ticker(p.amount + p.fee);
    view.change = p.change == 0 ? std::string("None") : format_amount_with_ticker(p.change);
    view.inputs = std::to_string(p.inputs);
    view.dust = p.dust == 0 ? std::string() : format_amount_with_ticker(p.dust);
    view.sweep = p.sweep;
    view.kind = p.kind;
    view.memo = p.memo.value_or(std::string());
    view.notes = std::to_string(p.notes);
    return view;
}

// Keeps the command's copy of a preview and gives the page its display texts.
CommandResult<PreviewView> register_preview(AppState& app, wallet::Preview preview)
{
    // Subtracting from the maximum keeps the test itself from wrapping. With a fee of 10, an
    // amount of the maximum minus 10 passes, and one unit more is refused.
    if (preview.amount > std::numeric_limits<std::uint64_t>::max() - preview.fee)
        return std::unexpected(std::string(OVERFLOW_SENTENCE));
    // The view has to be built first, since the next line moves the preview away.
    PreviewView view = preview_view(preview);
    // The stored copy is const and shared, so a confirm can keep it alive after its map entry is
    // gone.
    auto copy = std::make_shared<const wallet::Preview>(std::move(preview));
    (*app.previews.lock())[copy->id] = std::move(copy);
    return view;
}

// The common road of the four previews after their own checks: a fresh
// worker pass, the engine's preview under the slot, the result line and the
// command's copy.
template <class Op>
CommandResult<PreviewView> run_preview(AppState& app, const LogLabel& label, Op&& op)
{
    sync_now_and_wait(app, FRESH_PASS_LIMIT);
    auto preview = with_wallet(app, label, std::forward<Op>(op));
    if (!preview) return std::unexpected(std::move(preview.error()));
    log_preview_ok(label.name, *preview);
    return register_preview(app, std::move(*preview));
}

// Finding and erasing happen under one lock, so an id can be taken once: of two confirms for the
// same preview, the second gets null and signs nothing.
std::shared_ptr<const wallet::Preview> take_pending(AppState& app, const std::string& id)
{
    auto previews = app.previews.lock();
    auto found = previews->find(id);
    if (found == previews->end()) return nullptr;
    auto copy = std::move(found->second);
    previews->erase(found);
    return copy;
}

// Carries the node configuration out of the wallet along with the transaction, so that the
// broadcast needs no access to the wallet.
struct Signed {
    wallet::SignedTx tx;
    wallet::RpcConfig rpc;
};

wallet::ConfirmContext confirm_context(const AppState& app)
{
    wallet::ConfirmContext context = wallet::default_confirm_context();
    // A loader set in the application state replaces the default one; the rest of the context
    // stays at its defaults.
    if (app.sapling_params_loader) context.load_params = app.sapling_params_loader;
    return context;
}

}  // namespace

CommandResult<PreviewView> send_preview_body(AppState& app, SendRequest req)
{
    if (auto checked = require_backup_checked(app); !checked) return std::unexpected(std::move(checked.error()));

    // The log label and the lambdas below refer to this string, so it must outlive run_preview.
    const std::string to(platform::trim_unicode_whitespace(req.to));
    std::optional<std::string> memo;
    // An empty memo counts as no memo, which lets MAX through when the memo field was left blank.
    // A memo of spaces is not empty and is kept.
    if (req.memo && !req.memo->empty()) memo = std::move(req.memo);

    if (req.max) {
        // This refusal comes before run_preview, so it costs no worker pass and leaves no preview
        // behind.
        if (memo || req.from_shielded) return std::unexpected(std::string(MAX_WITH_MEMO_SENTENCE));
        log_preview_requested("sweep", to);
        return run_preview(app, LogLabel("sweep", {{TypedField::Address, to}}),
                           [&](wallet::Wallet& w) { return wallet::preview_sweep(w, to); });
    }

    const std::string_view label = req.from_shielded ? "send (shielded)" : "send";
    log_preview_requested(label, to);
    // Needs a name of its own: amount_typed, the label and the lambda all view into it, and a
    // temporary would leave them dangling. A missing amount becomes empty text and is left for
    // parse_amount to judge.
    const std::string amount_text = req.amount.value_or(std::string());
    const std::string_view amount_typed = platform::trim_unicode_whitespace(amount_text);
    const LogLabel typed(label, {{TypedField::Address, to}, {TypedField::Amount, amount_typed}});
    return run_preview(app, typed, [&](wallet::Wallet& w) -> PreviewOutcome {
        // Parsing inside the operation sends a bad amount down the same error path as a refusal by
        // the engine, with the typed label attached.
        auto amount = wallet::parse_amount(amount_typed);
        if (!amount) return std::unexpected(std::move(amount.error()));
        const std::optional<std::string_view> memo_view =
            memo ? std::optional<std::string_view>(*memo) : std::nullopt;
        if (req.from_shielded) return wallet::preview_send_from_shielded(w, to, *amount, memo_view);
        return wallet::preview_send(w, to, *amount, memo_view);
    });
}

CommandResult<PreviewView> shield_preview_body(AppState& app)
{
    if (auto checked = require_backup_checked(app); !checked) return std::unexpected(std::move(checked.error()));
    return run_preview(app, "shield", [](wallet::Wallet& w) { return wallet::preview_shield(w, std::nullopt); });
}

CommandResult<PreviewView> import_sweep_preview_body(AppState& app, std::string from)
{
    if (auto checked = require_backup_checked(app); !checked) return std::unexpected(std::move(checked.error()));
    const LogLabel label("import sweep", {{TypedField::Address, platform::trim_unicode_whitespace(from)}});
    return run_preview(app, label, [&](wallet::Wallet& w) -> PreviewOutcome {
        // The destination is looked up in the same wallet operation that builds the preview, so
        // both come from the same open wallet. If no address is available, its error is returned
        // and no preview is made.
        auto receive = wallet::unused_receive_address(w);
        if (!receive) return std::unexpected(std::move(receive.error()));
        return wallet::preview_sweep_from(w, from, receive->address);
    });
}

CommandResult<PreviewView> import_shield_preview_body(AppState& app, std::string from)
{
    if (auto checked = require_backup_checked(app); !checked) return std::unexpected(std::move(checked.error()));
    const LogLabel label("import shield", {{TypedField::Address, platform::trim_unicode_whitespace(from)}});
    return run_preview(app, label, [&](wallet::Wallet& w) { return wallet::preview_shield_from(w, from); });
}

CommandResult<void> send_cancel(AppState& app, std::string id)
{
    (void)take_pending(app, id);  // an id that is not pending is no failure
    return {};
}

CommandResult<std::string> send_confirm_body(AppState& app, std::string id)
{
    if (auto checked = require_backup_checked(app); !checked) return std::unexpected(std::move(checked.error()));

    // The preview is used up before signing starts. If signing or broadcasting then fails, the
    // same id cannot be confirmed again and the user has to make a new preview.
    const auto copy = take_pending(app, id);
    if (!copy) {
        log_refused("confirm", "preview no longer valid");
        return std::unexpected(std::string(NO_LONGER_VALID_SENTENCE));
    }
    const std::string label = "confirm " + copy->kind;
    log_signing(label, copy->amount, copy->fee);

    // The clock is read in each attempt: a retry after the wait for the
    // worker checks the preview's age at the time it signs.
    const auto sign = [&](wallet::Wallet& w) -> std::expected<Signed, wallet::WalletError> {
        // The wallet gets the stored copy, including the amount and fee that were shown. The
        // confirm context is built anew on each call.
        auto tx = wallet::confirm_preview(w, *copy, confirm_context(app));
        if (!tx) return std::unexpected(std::move(tx.error()));
        return Signed{std::move(*tx), w.data.rpc};
    };
    // The first NotSynced is retried once after a fresh worker pass, silently.
    auto attempt = with_wallet_outcome(app, label, sign);
    // There are two layers of result: the outer one fails when the wallet operation could not run,
    // the inner one holds what sign returned. Just an inner NotSynced is retried; a second
    // NotSynced falls through to the error handling below.
    if (attempt && !*attempt && (*attempt).error().kind() == wallet::WalletErrorKind::NotSynced) {
        sync_now_and_wait(app, FRESH_PASS_LIMIT);
        attempt = with_wallet_outcome(app, label, sign);
    }
    // The outer error is already a sentence for the user and is passed on as it is; the inner one
    // is a WalletError that still has to be logged and translated.
    if (!attempt) return std::unexpected(std::move(attempt.error()));
    if (!*attempt) {
        log_failed(label, attempt->error());
        return std::unexpected(user_message(attempt->error()));
    }
    // Refers into attempt, which therefore must not be reassigned from here on.
    Signed& signed_tx = **attempt;

    // Runs between two wallet operations rather than inside one, so this command does not occupy
    // the wallet while it talks to the node.
    auto sent = wallet::broadcast_transaction(signed_tx.rpc, signed_tx.tx);
    // The outcome recorded: only the node's own refusal removes the pending
    // transaction. A failure of this bookkeeping is not the user's answer.
    (void)with_wallet_outcome(app, std::nullopt, [&](wallet::Wallet& w) -> std::expected<void, wallet::WalletError> {
        if (sent) return {};
        return wallet::forget_rejected_pending(w, signed_tx.tx.txid, sent.error());
    });
    // Wakes the worker after a failed broadcast too, before the outcome is reported.
    kick_worker(app);
    if (!sent) {
        log_failed(label, sent.error());
        return std::unexpected(user_message(sent.error()));
    }
    log_broadcast_ok(label, *sent);
    return std::move(*sent);
}

CommandResult<std::string> import_key_body(AppState& app, platform::SecretString wif)
{
    // The key text is wiped when `wif` is released, on every path.
    if (auto checked = require_backup_checked(app); !checked) return std::unexpected(std::move(checked.error()));
    // The lambda borrows the key text from wif, which lives until the function returns. No log
    // label is passed for this operation.
    auto added = with_wallet(app, std::nullopt, [&](wallet::Wallet& w) {
        return wallet::add_imported_key(w, wif.view(), std::string(IMPORTED_KEY_LABEL));
    });
    if (!added) return std::unexpected(std::move(added.error()));
    kick_worker(app);
    return std::move(added->address);
}

}  // namespace app
