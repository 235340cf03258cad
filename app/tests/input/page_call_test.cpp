// A page's message as the bridge posts it, {"cmd": name, "args": value}: the
// name and the argument object's text read from it, and every other text
// refused, however deep it nests.

#include "app/src/webkit/ipc_bridge.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

std::string nested(std::size_t depth)
{
    return std::string(depth, '[') + std::string(depth, ']');
}

struct Case {
    std::string message;
    std::optional<std::string> name;  // none: refused
    std::string args;
};

TEST(PageCall, NameAndArgumentText)
{
    const std::vector<Case> cases = {
        {R"({"cmd":"unlock","args":{"passphrase":"caf\u00e9 \"x\""}})", "unlock",
         R"({"passphrase":"caf\u00e9 \"x\""})"},
        {R"({"cmd":"lock_wallet"})", "lock_wallet", "{}"},
        {R"( { "args" : [1, {"a":null}] , "cmd" : "x" } )", "x", R"([1, {"a":null}])"},
        {R"({"cmd":"a","cmd":"b","args":1,"args":{}})", "b", "{}"},  // a later repeat replaces an earlier one
        {R"({"cmd":"echo","args":)" + nested(127) + "}", "echo", nested(127)},
        {R"({"cmd":"echo","other":)" + nested(128) + R"(,"args":{}})", std::nullopt, ""},
        {R"({"cmd":"echo","args":)" + nested(128) + "}", std::nullopt, ""},
        {R"({"cmd":"echo","args":)" + nested(100000) + "}", std::nullopt, ""},
        {R"({"cmd":"echo","args":)" + std::string(100000, '[') + "}", std::nullopt, ""},
        {R"({"cmd":5,"args":{}})", std::nullopt, ""},
        {R"({"args":{}})", std::nullopt, ""},
        {R"(["unlock",{}])", std::nullopt, ""},
        {R"("unlock")", std::nullopt, ""},
        {R"({"cmd":"unlock"} {})", std::nullopt, ""},
        {R"({"cmd":"unlock","args":{"passphrase":"\ud800"}})", std::nullopt, ""},
        {"{\"cmd\":\"unlock\",\"args\":\"\xff\"}", std::nullopt, ""},
        {"", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        const auto call = app::read_page_call(c.message);
        const std::string shown = c.message.substr(0, 80);
        EXPECT_EQ(call.has_value(), c.name.has_value()) << shown;
        if (!call || !c.name) continue;
        EXPECT_EQ(call->name, *c.name) << shown;
        EXPECT_EQ(std::string(call->args), c.args) << shown;
    }
}

}  // namespace
