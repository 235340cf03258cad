#pragma once
// What of a text the command log lines may show: long identifiers
// shortened, and what the user typed hidden unless it reads as what its
// field asks for.

#include <span>
#include <string>
#include <string_view>

namespace app {

// Each space-separated piece whose core (the piece without its leading and
// trailing characters that are not ASCII letters or digits) is longer than
// 24 bytes and made only of ASCII letters and digits has that core cut to
// its first 6 characters and "…". Everything else stays as it is.
std::string redact_for_log(std::string_view text);

// The page's fields whose text a log line can repeat, by what they ask for.
enum class TypedField { Address, Amount };

// A text as the user typed it into a field, trimmed as the command uses it.
// A user who pastes a recovery phrase, a key or a passphrase into the wrong
// field must not find it in the log.
struct TypedText {
    TypedField field;
    std::string_view text;
};

// Whether the text is an address (transparent, Sapling or unified, of any
// network) or an amount, as its field asks for.
bool reads_as_expected(const TypedText& typed);

// "(text hidden, N bytes)": what a log line shows in place of a typed text
// that does not read as what its field asks for.
std::string hidden_text(std::string_view text);

// The typed text as a log line shows it: redact_for_log of it when it reads
// as what its field asks for, else hidden_text.
std::string typed_text_for_log(const TypedText& typed);

// The sentence with every whole occurrence (not inside a run of ASCII
// letters and digits) of a typed text that does not read as what its field
// asks for replaced by hidden_text, then redact_for_log of the result.
std::string sentence_for_log(std::string_view sentence, std::span<const TypedText> typed);

}  // namespace app
