#pragma once
// What a command body gives back: its result, or one sentence for display.

#include <expected>
#include <string>
#include <type_traits>

#include "app/src/commands/page_records.hpp"
#include "app/src/webview2/ipc.hpp"

namespace app {

template <class T>
using CommandResult = std::expected<T, std::string>;

// The reply to the page: the result's JSON ("null" for none) or the sentence.
template <class T>
CommandReply reply_of(const CommandResult<T>& result)
{
    if (!result) return std::unexpected(result.error());
    if constexpr (std::is_void_v<T>) return std::string("null");
    else return to_json_text(*result);
}

}  // namespace app
