#pragma once
// What a command body gives back: its result, or one sentence for display.

#include <expected>
#include <string>

namespace app {

template <class T>
using CommandResult = std::expected<T, std::string>;

}  // namespace app
