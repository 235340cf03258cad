// A scripted session through the command table with every kind of secret a
// page sends: none of them may reach the log.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/src/commands/command_table.hpp"
#include "app/tests/support/app_fixture.hpp"
#include "app/tests/support/captured_log.hpp"

namespace {

class SecretLog : public testsupport_app::AppStateTest {};

TEST_F(SecretLog, NoSecretOfAScriptedSessionReachesTheLog)
{
    const std::string passphrase = "Passphrase-Secret-4711";
    const std::string phrase = testsupport_app::TEST_PHRASE;
    const std::string wif = "cVwif5ecretKeyTextThatMustNeverBeLoggedAnywhere1";
    const std::string unknown_word = "zzyzxsecretword";
    const std::vector<std::pair<std::string, std::string>> calls = {
        {"onboard_new", R"({"passphrase":")" + passphrase + R"(","confirm":")" + passphrase + R"("})"},
        {"restore_wallet", R"({"phrase":")" + phrase + " " + unknown_word + R"(","passphrase":")" + passphrase +
                               R"(","confirm":")" + passphrase + R"(","birthday":null})"},
        {"unlock", R"({"passphrase":")" + passphrase + R"("})"},
        {"onboard_verify", R"({"answers":[{"n":1,"w":")" + unknown_word + R"("}]})"},
        {"import_key", R"({"wif":")" + wif + R"("})"},
        {"send_preview", R"({"req":{"to":")" + wif + R"(","amount":"1","max":false}})"},
        {"import_sweep_preview", R"({"from":"tmNotOurs"})"},
        {"send_confirm", R"({"id":"0123"})"},
        {"lock_wallet", "{}"},
    };
    testsupport_app::CapturedLog captured;
    for (const auto& [name, args] : calls) {
        const app::CommandEntry* entry = app::find_command(name);
        ASSERT_NE(entry, nullptr) << name;
        (void)entry->run(m_app, args);
    }
    std::ifstream file(m_dir / "logs" / "gui.log");
    const std::string log_file{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    for (const std::string& secret : {passphrase, phrase, wif, unknown_word, std::string("abandon abandon")}) {
        EXPECT_EQ(captured.all_text().find(secret), std::string::npos) << secret;
        EXPECT_EQ(log_file.find(secret), std::string::npos) << secret;
    }
}

}  // namespace
