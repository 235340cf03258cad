/*
 * Prepares text for log lines: long runs of letters and digits are shortened, and typed text that
 * fails its field's parser is replaced by its byte count. Both public paths for typed text ask
 * reads_as_expected first, then use redact_for_log or hidden_text. sentence_for_log hides before
 * it shortens, because a typed text already cut to a prefix could no longer be found in the
 * sentence.
 */
#include "app/src/commands/log_redaction.hpp"

#include "chain_protocol/src/value/network.hpp"
#include "wallet/src/amount_text.hpp"
#include "wallet/src/keys/transparent.hpp"

namespace app {

namespace {

constexpr std::size_t LONGEST_KEPT = 24;
constexpr std::size_t KEPT_PREFIX = 6;

bool is_ascii_alnum(char c) noexcept
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

void append_redacted_piece(std::string& out, std::string_view piece)
{
    // A piece without a letter or digit moves begin to its end, so the core is empty and the piece
    // is copied unchanged. For a parenthesis, 30 letters and a closing parenthesis, begin is 1 and
    // end is 31; the output keeps both parentheses around 6 letters and the ellipsis.
    std::size_t begin = 0;
    while (begin < piece.size() && !is_ascii_alnum(piece[begin])) ++begin;
    std::size_t end = piece.size();
    while (end > begin && !is_ascii_alnum(piece[end - 1])) --end;
    const std::string_view core = piece.substr(begin, end - begin);
    bool only_alnum = true;
    for (char c : core) only_alnum = only_alnum && is_ascii_alnum(c);
    if (core.size() <= LONGEST_KEPT || !only_alnum) {
        out += piece;
        return;
    }
    out += piece.substr(0, begin);
    out += core.substr(0, KEPT_PREFIX);
    out += "\u2026";
    out += piece.substr(end);
}

}  // namespace

std::string redact_for_log(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    for (;;) {
        const std::size_t space = text.find(' ', start);
        append_redacted_piece(out, text.substr(start, space == std::string_view::npos ? space : space - start));
        if (space == std::string_view::npos) break;
        out += ' ';
        start = space + 1;
    }
    return out;
}

bool reads_as_expected(const TypedText& typed)
{
    if (typed.text.empty()) return false;
    if (typed.field == TypedField::Amount) return wallet::parse_amount(typed.text).has_value();
    for (chain::Network network : chain::ALL_NETWORKS)
        if (wallet::parse_t_address(network, typed.text)) return true;
    return wallet::is_shielded_or_unified_address(typed.text);
}

std::string hidden_text(std::string_view text)
{
    return "(text hidden, " + std::to_string(text.size()) + " bytes)";
}

std::string typed_text_for_log(const TypedText& typed)
{
    return reads_as_expected(typed) ? redact_for_log(typed.text) : hidden_text(typed.text);
}

std::string sentence_for_log(std::string_view sentence, std::span<const TypedText> typed)
{
    std::string shown(sentence);
    for (const TypedText& t : typed) {
        // An empty text must be skipped: it would match at every position, and front() and back()
        // need at least one character.
        if (t.text.empty() || reads_as_expected(t)) continue;
        const std::string hidden = hidden_text(t.text);
        for (std::size_t at = shown.find(t.text); at != std::string::npos; at = shown.find(t.text, at)) {
            const std::size_t end = at + t.text.size();
            // An edge that is a letter or digit must not continue a word of
            // the sentence.
            const bool whole = (at == 0 || !is_ascii_alnum(shown[at - 1]) || !is_ascii_alnum(t.text.front())) &&
                               (end == shown.size() || !is_ascii_alnum(shown[end]) || !is_ascii_alnum(t.text.back()));
            if (!whole) {
                // One byte forward, not a whole length, so that an occurrence overlapping this one
                // is still tried.
                ++at;
                continue;
            }
            shown.replace(at, t.text.size(), hidden);
            // The search resumes behind the replacement. A typed "hidden" becomes "(text hidden, 6
            // bytes)", which contains the word again, so resuming at the same place would never
            // end.
            at += hidden.size();
        }
    }
    return redact_for_log(shown);
}

}  // namespace app
