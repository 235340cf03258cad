#pragma once
// What the web-view shell needs of the command table: look a name up, and
// run the command with the shared state and the call's argument object.
//
// The pages call `window.__VORLANE_IPC__.invoke(name, args)`, which returns a
// promise. The shell finds the name with the table's lookup (on the main
// thread), runs the command on its light pool or its blocking pool, and
// settles the promise on the main loop: resolved with the reply's JSON value,
// or rejected with the failure text as a string.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace app {

struct AppState;

// Where a command's body runs: the light pool finishes short work in the
// command's own task; the blocking pool takes bodies that wait (for the
// wallet slot, key derivation, files or the node).
enum class CommandPlace { Task, Blocking };

// Success: the result as JSON text ("null" for nothing). Failure: one plain
// sentence for display, sent to the page unchanged.
using CommandReply = std::expected<std::string, std::string>;

// `args_json` is the call's argument object as JSON text (an object; "{}"
// when the page gave none). The function may throw: the shell logs the panic
// line and, for a blocking body, answers "Internal error.".
using CommandFunction = CommandReply (*)(const std::shared_ptr<AppState>& app, std::string_view args_json);

struct CommandEntry {
    std::string_view name;
    CommandPlace place;
    CommandFunction run;
};

// Exact, case-sensitive lookup; null for a name not in the table.
using CommandLookup = const CommandEntry* (*)(std::string_view name);

// The text of one message of a page, held until its call has been
// answered. It may carry a passphrase, a recovery phrase or a key, so it is
// overwritten with zeros before it is released. (The web engine keeps copies
// of its own while it hands the message over; those are out of the
// program's reach.)
class PageMessage {
public:
    using Release = void (*)(void*);
    // Takes the text (null counts as empty) and the function that frees it.
    PageMessage(char* text, Release release) noexcept;
    PageMessage(const PageMessage&) = delete;
    PageMessage& operator=(const PageMessage&) = delete;
    ~PageMessage();

    std::string_view text() const noexcept { return m_text ? std::string_view(m_text) : std::string_view(); }

private:
    char* m_text;
    Release m_release;
};

// Containers in a page's message may nest at most this deep, the message
// itself included.
inline constexpr std::size_t PAGE_CALL_DEPTH_LIMIT = 128;

// One call of a page as the bridge posts it, {"cmd": name, "args": value}:
// the command's name and the text of its argument object ("{}" when the
// page sent none), a view into the message. The message is read without
// building a document, so no copy of an argument is made here.
struct PageCall {
    std::string name;
    std::string_view args;
};

// None when the message is not such a call or nests too deep.
std::optional<PageCall> read_page_call(std::string_view message);

// The shell's own texts.
std::string command_not_found_text(std::string_view name);  // "Command {} not found"
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reader_message);
std::string missing_key_text(std::string_view command, std::string_view key);
inline constexpr std::string_view INTERNAL_ERROR_TEXT = "Internal error.";

}  // namespace app
