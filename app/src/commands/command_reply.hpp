#pragma once
// A command's result as the shell sends it to the page.

#include <string>
#include <type_traits>

#include "app/src/display/page_records.hpp"
#include "app/src/state/command_result.hpp"
#include "app/src/webkit/ipc_bridge.hpp"

namespace app {

// The reply to the page: the result's JSON ("null" for none) or the sentence.
template <class T>
CommandReply reply_of(const CommandResult<T>& result)
{
    if (!result) return std::unexpected(result.error());
    if constexpr (std::is_void_v<T>) return std::string("null");
    else return to_json_text(*result);
}

}  // namespace app
