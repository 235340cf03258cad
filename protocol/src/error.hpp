#pragma once
// The protocol library's error: a short lower-case text. The wallet passes it
// on with a prefix of its own.

#include <expected>
#include <string>

namespace protocol {

struct Error {
    std::string message;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message)
{
    return std::unexpected(Error{std::move(message)});
}

}  // namespace protocol
