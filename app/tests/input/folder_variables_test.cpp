// The environment variables that name folders: an empty value names no
// folder and counts as unset, for every variable the program reads.

#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/src/log/log.hpp"
#include "app/src/main/startup.hpp"
#include "app/src/settings/settings.hpp"
#include "app/tests/support/scratch.hpp"
#include "platform/src/folders.hpp"
#include "tests/support/scoped_env.hpp"

namespace {

using testsupport::ScopedEnv;
using Resolver = std::function<std::optional<std::filesystem::path>()>;

// The resolver text serves only for messages, while the function next to it is what the test
// calls.
struct FolderCase {
    const char* name;
    const char* variable;
    const char* resolver;
    Resolver resolve;
};

// GoogleTest finds this overload through the parameter's namespace and uses it to show the case in
// its output. Without it, the struct would be printed as raw bytes.
void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.variable << " for " << c.resolver; }

class EmptyFolderVariable : public ::testing::TestWithParam<FolderCase> {};

TEST_P(EmptyFolderVariable, CountsAsUnset)
{
    const FolderCase& c = GetParam();
    // Every other variable that takes part has a value of its own.
    ScopedEnv home("HOME", "/home/someone");
    ScopedEnv data("XDG_DATA_HOME", "/xdg/data");
    ScopedEnv config("XDG_CONFIG_HOME", "/xdg/config");
    ScopedEnv cache("XDG_CACHE_HOME", "/xdg/cache");
    // The null pointer unsets a variable. These two start out unset so that values from the
    // surrounding environment cannot decide the result.
    ScopedEnv gui_config("VORLANE_GUI_CONFIG_DIR", nullptr);
    ScopedEnv gui_wallets("VORLANE_GUI_WALLET_DIR", nullptr);
    std::optional<std::filesystem::path> unset;
    {
        // Overrides the variable only inside this block to get the result to compare with. The
        // resolver has to be called here, while the variable is still unset.
        ScopedEnv variable(c.variable, nullptr);
        unset = c.resolve();
    }
    ScopedEnv variable(c.variable, "");
    const auto empty = c.resolve();
    EXPECT_EQ(empty, unset);
    // Equality alone would also hold if both calls found no folder. An empty value used as a
    // folder would give a relative path, which the next check rules out.
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->is_absolute()) << *empty;
}

// Gives the settings folder the same return type as the other resolvers by dropping the error
// text.
std::optional<std::filesystem::path> settings_folder_or_none()
{
    auto folder = app::settings_folder();
    if (!folder) return std::nullopt;
    return *folder;
}

INSTANTIATE_TEST_SUITE_P(
    Variables, EmptyFolderVariable,
    ::testing::Values(FolderCase{"SettingsFolder", "VORLANE_GUI_CONFIG_DIR", "the settings folder", settings_folder_or_none},
                      FolderCase{"LogsFolder", "VORLANE_GUI_CONFIG_DIR", "the logs folder", app::resolve_logs_dir},
                      FolderCase{"WalletFile", "VORLANE_GUI_WALLET_DIR", "the wallet file",
                                 [] { return std::optional(app::wallet_path_for(chain::Network::Testnet)); }},
                      FolderCase{"XdgDataHome", "XDG_DATA_HOME", "the roaming folder", platform::roaming_app_data_dir},
                      FolderCase{"XdgConfigHome", "XDG_CONFIG_HOME", "the configuration folder", platform::config_dir},
                      FolderCase{"XdgCacheHome", "XDG_CACHE_HOME", "the local folder", platform::local_app_data_dir},
                      FolderCase{"Home", "HOME", "the roaming folder without XDG_DATA_HOME",
                                 [] {
                                     // HOME matters for this folder only while XDG_DATA_HOME is
                                     // unset, and the test body has given that a value. The
                                     // override lasts until the folder has been computed.
                                     ScopedEnv data("XDG_DATA_HOME", nullptr);
                                     return platform::roaming_app_data_dir();
                                 }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EmptyFolderVariable, SettingsAreSavedInTheConfigurationFolder)
{
    const auto dir = app_tests::scratch_dir();
    ScopedEnv gui_config("VORLANE_GUI_CONFIG_DIR", "");
    // The empty variable above must be passed over in favour of this one, so the settings end up
    // in the program's subfolder of the scratch folder.
    ScopedEnv config("XDG_CONFIG_HOME", dir.c_str());
    const auto folder = app::settings_folder();
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(*folder, dir / "org.vorlane.wallet");
    app::Settings settings;
    settings.network = chain::Network::Regtest;
    const auto saved = app::save_settings(settings, *folder);
    ASSERT_TRUE(saved) << saved.error();
    // Reads the file back from the same folder, which shows that the resolved path can be written
    // to and that the settings survive the round trip unchanged.
    EXPECT_EQ(app::load_settings(*folder), settings);
}

}  // namespace
