#pragma once
// The argument frame every command shares: the call's argument object read
// member by member, each argument by its key, with the shell's messages for
// a missing or ill-typed argument.

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/src/secret.hpp"
#include "wallet/src/json/reader.hpp"

namespace app {

class CommandArgs {
public:
    // The members of the argument object as their JSON texts. A text that is
    // not an object has no members (every required argument is then missing).
    CommandArgs(std::string_view command, std::string_view args_json);

    // A JSON string, required.
    std::expected<std::string, std::string> string(std::string_view key) const;
    // A JSON string holding a secret (passphrase, phrase, key), required.
    std::expected<platform::SecretString, std::string> secret(std::string_view key) const;
    // A string, null or missing (both none).
    std::expected<std::optional<std::string>, std::string> optional_string(std::string_view key) const;

    // A record or list, required, read by `read` from a json::Reader.
    template <class T, class Read>
    std::expected<T, std::string> value(std::string_view key, Read&& read) const
    {
        const auto text = member(key);
        if (!text) return std::unexpected(missing(key));
        wallet::json::Reader r(*text);
        wallet::json::Result<T> got = read(r);
        if (!got) return std::unexpected(invalid(key, got.error().message));
        return std::move(*got);
    }

private:
    std::optional<std::string_view> member(std::string_view key) const;
    std::string missing(std::string_view key) const;
    std::string invalid(std::string_view key, std::string_view reader_message) const;

    std::string m_command;
    std::map<std::string, std::string_view, std::less<>> m_members;  // views into the caller's text
};

}  // namespace app
