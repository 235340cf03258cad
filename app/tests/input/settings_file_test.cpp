// The settings file: its byte form, the load rules (every failure gives the
// defaults), the option's older name, and the verified list.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/src/log/log.hpp"
#include "app/src/settings/settings.hpp"
#include "app/src/state/app_state.hpp"
#include "app/tests/support/scratch.hpp"
#include "tests/support/bounded_child.hpp"
#include "tests/support/scoped_env.hpp"

namespace {

using app::Settings;
using chain::Network;
using wallet::RpcMode;

// Checks the settings file from its text form up to the application state loaded from it. Settings
// become text through settings_text, save_settings puts that in place by way of a temporary file,
// and load_settings reads it back or gives the defaults. A failed load leaves the file alone; the
// next save moves it aside before writing, and one list of unreadable texts drives both of these
// checks. The rest covers the list of verified wallets and the wallet paths. This text is the
// exact byte form of the defaults, without a newline at the end.
const std::string DEFAULT_TEXT =
    "{\n"
    "  \"network\": \"Testnet\",\n"
    "  \"nodeMode\": \"Public\",\n"
    "  \"rpcPort\": null,\n"
    "  \"cookiePath\": null,\n"
    "  \"customUrl\": null,\n"
    "  \"allowUnshieldedCoinbase\": false,\n"
    "  \"verified\": []\n"
    "}";

TEST(SettingsText, DefaultsInTheirByteForm)
{
    // Unset values are written as null and not left out, and the empty list stays on one line.
    EXPECT_EQ(app::settings_text(app::default_settings()).value(), DEFAULT_TEXT);
}

TEST(SettingsText, EveryMemberSetWithEscapesAndUnicode)
{
    Settings s;
    s.network = Network::Regtest;
    s.node_mode = RpcMode::OwnNode;
    s.rpc_port = 18733;
    // Backslashes are doubled in the file, while the accented letter stays as its UTF-8 bytes.
    s.cookie_path = "C:\\Users\\z\u00e9\\.cookie";
    s.custom_url = "https://node.example";
    s.allow_unshielded_coinbase = true;
    s.verified = {"/home/a/regtest.wallet", "/home/b \"q\"/testnet.wallet"};
    const std::string expected =
        "{\n"
        "  \"network\": \"Regtest\",\n"
        "  \"nodeMode\": \"OwnNode\",\n"
        "  \"rpcPort\": 18733,\n"
        "  \"cookiePath\": \"C:\\\\Users\\\\z\u00e9\\\\.cookie\",\n"
        "  \"customUrl\": \"https://node.example\",\n"
        "  \"allowUnshieldedCoinbase\": true,\n"
        "  \"verified\": [\n"
        "    \"/home/a/regtest.wallet\",\n"
        "    \"/home/b \\\"q\\\"/testnet.wallet\"\n"
        "  ]\n"
        "}";
    const auto text = app::settings_text(s);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, expected);
    // Reading the text back must undo the escapes exactly, in the paths too.
    EXPECT_EQ(app::parse_settings(*text).value(), s);
}

TEST(SettingsText, PathWithoutUtf8FormFailsTheSave)
{
    Settings s;
    // The byte 0xff cannot occur in UTF-8, so this path has no JSON form. An error is returned,
    // since a path with a replaced character would name another file.
    s.verified = {std::filesystem::path(std::string("/w/\xff.wallet"))};
    EXPECT_EQ(app::settings_text(s).error(), "path contains invalid UTF-8 characters");
}

// The name becomes part of the test's name, so it must be unique in its list and made of
// characters that GoogleTest accepts there.
struct LoadCase {
    const char* name;
    std::string text;
};

// GoogleTest finds this function by the argument's namespace, so it must stay beside LoadCase. It
// prints the name alone, because one of the texts is longer than a mebibyte.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class SettingsLoadFailure : public ::testing::TestWithParam<LoadCase> {};

// The text is tried twice, once through the parser and once as a file, so both ways in must refuse
// it. Loading must not rewrite or move the file; that is left to the next save.
TEST_P(SettingsLoadFailure, GivesTheDefaults)
{
    const auto dir = app_tests::scratch_dir();
    app_tests::write_text(dir / "gui-settings.json", GetParam().text);
    EXPECT_FALSE(app::parse_settings(GetParam().text).has_value());
    const Settings loaded = app::load_settings(dir);
    EXPECT_EQ(loaded, app::default_settings());
    // A file that names just a network loads with OwnNode, so Public shows that the defaults were
    // taken whole and not merged with parts of the file.
    EXPECT_EQ(loaded.node_mode, RpcMode::Public);
    // The file stays as it was.
    EXPECT_EQ(app_tests::read_text(dir / "gui-settings.json"), GetParam().text);
}

// Settings files that do not load.
const std::vector<LoadCase> UNREADABLE_FILES = {
    LoadCase{"EmptyObject", "{}"},
    LoadCase{"EmptyFile", ""},
    LoadCase{"NotJson", "network=Testnet"},
    LoadCase{"PortTooLarge", R"({"network":"Testnet","rpcPort":70000})"},
    LoadCase{"PortNegative", R"({"network":"Testnet","rpcPort":-1})"},
    LoadCase{"PortFraction", R"({"network":"Testnet","rpcPort":18732.5})"},
    LoadCase{"ByteOrderMark", "\xEF\xBB\xBF{\"network\":\"Testnet\"}"},
    LoadCase{"BothOptionNames", R"({"network":"Regtest","allowUnshieldedCoinbase":true,"regtestCoinbaseSpendable":true})"},
    LoadCase{"DuplicateMember", R"({"network":"Regtest","network":"Testnet"})"},
    LoadCase{"UnknownNetwork", R"({"network":"testnet"})"},
    LoadCase{"UnknownMode", R"({"network":"Testnet","nodeMode":"Remote"})"},
    LoadCase{"WrongType", R"({"network":"Testnet","allowUnshieldedCoinbase":"yes"})"},
    LoadCase{"TrailingText", R"({"network":"Testnet"} x)"},
    LoadCase{"NotUtf8", "{\"network\":\"Testnet\",\"customUrl\":\"\xC3\x28\"}"},
    LoadCase{"VerifiedNotPaths", R"({"network":"Testnet","verified":[1]})"},
    LoadCase{"ArrayForm", R"(["Testnet"])"},
    // Valid settings, but one byte longer than any settings file may be.
    LoadCase{"LongerThanOneMebibyte",
             std::string(R"({"network":"Regtest"})") + std::string(app::SETTINGS_FILE_LIMIT - 20, ' ')},
};

INSTANTIATE_TEST_SUITE_P(Cases, SettingsLoadFailure, ::testing::ValuesIn(UNREADABLE_FILES),
                         [](const auto& info) { return std::string(info.param.name); });

// The lines of this process's log that contain `text`.
std::size_t log_lines_with(const std::string& text)
{
    // Without a log folder the count is zero, so a caller that expects a line first asserts that
    // the folder exists.
    if (!app::logs_dir()) return 0;
    std::istringstream log(app_tests::read_text(*app::logs_dir() / "gui.log"));
    std::size_t count = 0;
    for (std::string line; std::getline(log, line);)
        if (line.find(text) != std::string::npos) ++count;
    // The log is shared by the tests of this process, so the text searched for should hold a path
    // of the calling test.
    return count;
}

// GoogleTest puts the prefix Cases/ before the suite name of the parameterised tests, so the plain
// tests below can use the same name without a clash of fixtures.
class UnreadableSettingsFile : public ::testing::TestWithParam<LoadCase> {};

TEST_P(UnreadableSettingsFile, IsKeptBesideItByTheFirstSave)
{
    const auto dir = app_tests::scratch_dir();
    app_tests::write_text(dir / "gui-settings.json", GetParam().text);
    Settings settings = app::load_settings(dir);
    ASSERT_EQ(settings, app::default_settings());
    // The saved settings must differ from the defaults, or the load further down could not tell a
    // good file from a failed read.
    settings.network = Network::Regtest;
    // This save finds the unreadable file in its way, renames it, and then writes the new one.
    ASSERT_TRUE(app::save_settings(settings, dir).has_value());
    const auto kept = dir / "gui-settings.json.unreadable";
    EXPECT_EQ(app_tests::read_text(kept), GetParam().text);
    EXPECT_EQ(app::load_settings(dir), settings);
    ASSERT_TRUE(app::logs_dir());
    // The full path of the kept file makes the line belong to this case, and the count of one
    // rules out a repeated message.
    EXPECT_EQ(log_lines_with(" ERROR the settings file could not be read; it was kept as " + kept.string()), 1u);
    // The file is readable now: the next save keeps nothing more.
    settings.allow_unshielded_coinbase = true;
    ASSERT_TRUE(app::save_settings(settings, dir).has_value());
    // The whole folder is listed, so a second kept file or a leftover temporary file would fail
    // the test.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"gui-settings.json", "gui-settings.json.unreadable"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, UnreadableSettingsFile, ::testing::ValuesIn(UNREADABLE_FILES),
                         [](const auto& info) { return std::string(info.param.name); });

// A kept file is not overwritten: the plain name and -2 are taken, so the new one gets -3.
TEST(UnreadableSettingsFile, AnEarlierKeptFileStays)
{
    const auto dir = app_tests::scratch_dir();
    app_tests::write_text(dir / "gui-settings.json.unreadable", "kept before");
    app_tests::write_text(dir / "gui-settings.json.unreadable-2", "kept before that");
    app_tests::write_text(dir / "gui-settings.json", "not settings");
    // No load comes before this, so the save itself has to notice that the present file is
    // unreadable.
    ASSERT_TRUE(app::save_settings(app::default_settings(), dir).has_value());
    EXPECT_EQ(app_tests::read_text(dir / "gui-settings.json.unreadable"), "kept before");
    EXPECT_EQ(app_tests::read_text(dir / "gui-settings.json.unreadable-2"), "kept before that");
    EXPECT_EQ(app_tests::read_text(dir / "gui-settings.json.unreadable-3"), "not settings");
    EXPECT_EQ(app_tests::read_text(dir / "gui-settings.json"), DEFAULT_TEXT);
}

TEST(UnreadableSettingsFile, AFolderInTheFilesPlaceIsNotMovedAndTheSaveFails)
{
    const auto dir = app_tests::scratch_dir();
    // The inner folder makes the one in the file's place non-empty, and its survival shows that
    // nothing was removed.
    std::filesystem::create_directories(dir / "gui-settings.json" / "in-the-way");
    const auto saved = app::save_settings(app::default_settings(), dir);
    ASSERT_FALSE(saved.has_value());
    // Finding the prefix at position 0 means that the message starts with it; the text after it is
    // left open.
    EXPECT_EQ(saved.error().rfind("Cannot write settings: ", 0), 0u) << saved.error();
    EXPECT_TRUE(std::filesystem::is_directory(dir / "gui-settings.json" / "in-the-way"));
    EXPECT_FALSE(std::filesystem::exists(dir / "gui-settings.json.unreadable"));
}

// A named pipe in the settings file's place, or a link to one, loads as an
// unreadable file without waiting for a writer: the defaults, and the first
// save keeps it aside. Opening it for reading would block the start.
TEST(UnreadableSettingsFile, APipeLoadsAsUnreadableWithoutBlockingAndIsKeptAside)
{
    for (const bool through_link : {false, true}) {
        SCOPED_TRACE(through_link ? "link to a pipe" : "pipe");
        // Each round has its own folder, so the kept file and the log line of the first cannot
        // satisfy the checks of the second.
        const auto dir = app_tests::scratch_dir() / (through_link ? "link" : "pipe");
        std::filesystem::create_directories(dir);
        const auto file = dir / "gui-settings.json";
        // With a link the pipe lies beside the settings file, which then points to it; otherwise
        // the pipe itself has the file's name.
        const auto pipe = through_link ? dir / "pipe" : file;
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        if (through_link) std::filesystem::create_symlink(pipe, file);
        // The load and save run in a child process, so a blocking open shows as a missing answer
        // and does not hang the test run. Just the returned text comes back; the parent checks the
        // rest through the files.
        const auto answer = testsupport::answer_from_child([&]() -> std::string {
            const Settings loaded = app::load_settings(dir);
            if (loaded != app::default_settings()) return "not the defaults";
            Settings changed = loaded;
            changed.network = Network::Regtest;
            const auto saved = app::save_settings(changed, dir);
            return saved ? std::string("saved") : saved.error();
        });
        ASSERT_TRUE(answer) << "the settings load or save blocked";
        EXPECT_EQ(*answer, "saved");
        const auto kept = dir / "gui-settings.json.unreadable";
        // symlink_status does not follow links, so this shows that the link itself was moved aside
        // and not the pipe it points to.
        EXPECT_EQ(std::filesystem::symlink_status(kept).type(),
                  through_link ? std::filesystem::file_type::symlink : std::filesystem::file_type::fifo);
        EXPECT_EQ(app::load_settings(dir).network, Network::Regtest);
        // The child wrote this line, and the parent finds it in the same log file.
        EXPECT_EQ(log_lines_with(" ERROR the settings file could not be read; it was kept as " + kept.string()), 1u);
    }
}

TEST(SettingsLoad, AFileOfExactlyOneMebibyteLoads)
{
    const auto dir = app_tests::scratch_dir();
    // The object is 21 bytes long, so the spaces bring the text to exactly the limit. The
    // unreadable list has the same object with one space more.
    const std::string text = std::string(R"({"network":"Regtest"})") + std::string(app::SETTINGS_FILE_LIMIT - 21, ' ');
    ASSERT_EQ(text.size(), app::SETTINGS_FILE_LIMIT);
    app_tests::write_text(dir / "gui-settings.json", text);
    EXPECT_EQ(app::load_settings(dir).network, Network::Regtest);
}

// Loading from a folder that does not exist is no error, and must not create it as a side effect.
TEST(SettingsLoad, MissingFileAndMissingFolderGiveDefaultsAndCreateNothing)
{
    const auto dir = app_tests::scratch_dir() / "not-there";
    EXPECT_EQ(app::load_settings(dir), app::default_settings());
    EXPECT_FALSE(std::filesystem::exists(dir));
}

// A missing nodeMode reads as OwnNode, although default_settings has Public: a file without a mode
// and no file at all give different results.
TEST(SettingsLoad, OnlyNetworkTakesMissingKeyValues)
{
    const Settings s = app::parse_settings(R"({"network":"Regtest"})").value();
    EXPECT_EQ(s.network, Network::Regtest);
    EXPECT_EQ(s.node_mode, RpcMode::OwnNode);
    EXPECT_FALSE(s.rpc_port);
    EXPECT_FALSE(s.cookie_path);
    EXPECT_FALSE(s.custom_url);
    EXPECT_FALSE(s.allow_unshielded_coinbase);
    EXPECT_TRUE(s.verified.empty());
}

TEST(SettingsLoad, UnknownKeysAreReadPast)
{
    // The unknown member comes first and holds a nested object and array, so the reader must skip
    // a whole value to reach the network. 65535 is the largest port accepted.
    const Settings s =
        app::parse_settings(R"({"theme":{"dark":[1,2]},"network":"Mainnet","rpcPort":65535})").value();
    EXPECT_EQ(s.network, Network::Mainnet);
    EXPECT_EQ(s.rpc_port, 65535);
}

// The older name is understood on loading and replaced by the first save. A file holding both
// names counts as unreadable.
TEST(SettingsLoad, OlderOptionNameIsReadAndWrittenUnderTheNewName)
{
    const auto dir = app_tests::scratch_dir();
    app_tests::write_text(dir / "gui-settings.json", R"({"network":"Regtest","regtestCoinbaseSpendable":true})");
    const Settings s = app::load_settings(dir);
    EXPECT_TRUE(s.allow_unshielded_coinbase);
    ASSERT_TRUE(app::save_settings(s, dir).has_value());
    const std::string text = app_tests::read_text(dir / "gui-settings.json");
    EXPECT_NE(text.find("\"allowUnshieldedCoinbase\": true"), std::string::npos);
    EXPECT_EQ(text.find("regtestCoinbaseSpendable"), std::string::npos);
}

TEST(SettingsSave, CreatesTheFolderAndRoundTripsLeavingNoTemporaryFile)
{
    // Neither of the last two folders exists yet, so the save has to create both.
    const auto dir = app_tests::scratch_dir() / "a" / "b";
    Settings s;
    s.network = Network::Regtest;
    s.node_mode = RpcMode::Custom;
    s.custom_url = "https://n.example";
    app::set_verified(s.verified, "/w/regtest.wallet", true);
    ASSERT_TRUE(app::save_settings(s, dir).has_value());
    EXPECT_EQ(app::load_settings(dir), s);
    // Whatever is left in the folder must be the settings file; the temporary one was renamed into
    // place or removed.
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename(), "gui-settings.json");
}

// A file stands where the folder should be, so creating the folder fails before anything is
// written.
TEST(SettingsSave, FolderNamingAFileFailsAndWritesNothing)
{
    const auto dir = app_tests::scratch_dir();
    app_tests::write_text(dir / "file", "x");
    const auto saved = app::save_settings(app::default_settings(), dir / "file");
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().rfind("Cannot create settings folder: ", 0), 0u) << saved.error();
    // The message has to carry a cause after the prefix, not the prefix alone.
    EXPECT_GT(saved.error().size(), std::string("Cannot create settings folder: ").size());
    EXPECT_EQ(app_tests::read_text(dir / "file"), "x");
}

// The new text goes to a temporary file first, so a failure there leaves the old settings
// complete. The cause is the system's text for error 21 on Linux.
TEST(SettingsSave, FailedWriteKeepsTheOldFile)
{
    const auto dir = app_tests::scratch_dir();
    app_tests::write_text(dir / "gui-settings.json", DEFAULT_TEXT);
    // This process's temporary file cannot be written: a folder has its name.
    std::filesystem::create_directories(dir / ("gui-settings.json.tmp" + std::to_string(::getpid())));
    Settings s;
    s.network = Network::Regtest;
    const auto saved = app::save_settings(s, dir);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), "Cannot write settings: Is a directory (os error 21)");
    EXPECT_EQ(app_tests::read_text(dir / "gui-settings.json"), DEFAULT_TEXT);
}

TEST(SettingsSave, RemovesTheTemporaryFileOfAnEndedProcess)
{
    const auto dir = app_tests::scratch_dir();
    // The child gives a process id that is known to have ended. It leaves through _exit so that it
    // does not run the parent's exit handlers or flush its copied buffers, and waiting for it
    // matters because an ended child still holds its id until then.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    const auto stale = dir / ("gui-settings.json.tmp" + std::to_string(child));
    // Half a settings text, as a process stopped in the middle of writing would leave.
    app_tests::write_text(stale, "{\"network\":");
    // A save by another process clears this file, because the id in its name belongs to no running
    // process.
    ASSERT_TRUE(app::save_settings(app::default_settings(), dir).has_value());
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_EQ(app_tests::read_text(dir / "gui-settings.json"), DEFAULT_TEXT);
}

TEST(VerifiedList, PathsCompareByComponents)
{
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    // Doubled slashes, a closing slash and an inner "." do not count, but a leading "." does.
    // Letter case matters, and ".." is not resolved, since dropping it would be wrong where a
    // folder is a symbolic link.
    const std::vector<Case> cases = {
        {"/home/u/w/testnet.wallet", "/home/u/w/testnet.wallet", true},
        {"/home/u//w/testnet.wallet", "/home/u/w/testnet.wallet", true},
        {"/home/u/w/", "/home/u/w", true},
        {"/home/u/./w/testnet.wallet", "/home/u/w/testnet.wallet", true},
        {"./w/testnet.wallet", "w/testnet.wallet", false},
        {"/home/U/w/testnet.wallet", "/home/u/w/testnet.wallet", false},
        {"/home/u/w/testnet.wallet", "home/u/w/testnet.wallet", false},
        {"/home/u/w/../w/testnet.wallet", "/home/u/w/testnet.wallet", false},
        // A backslash is an ordinary character in a file name here.
        {"C:\\w\\testnet.wallet", "C:/w/testnet.wallet", false},
    };
    for (const auto& c : cases) EXPECT_EQ(app::same_wallet_path(c.a, c.b), c.same) << c.a << " vs " << c.b;
}

TEST(VerifiedList, MarkingMovesToTheEndOnceAndUnmarkingRemoves)
{
    std::vector<std::filesystem::path> list;
    app::set_verified(list, "/w/a.wallet", true);
    app::set_verified(list, "/w/b.wallet", true);
    // The list goes from a, b to b, a: the entry for the same path is removed and the new spelling
    // is added at the end, so its length stays 2.
    app::set_verified(list, "/w//a.wallet", true);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], "/w/b.wallet");
    EXPECT_EQ(list[1], "/w//a.wallet");
    EXPECT_TRUE(app::is_verified(list, "/w/./a.wallet"));
    // Unmarking a path that is not in the list changes nothing.
    app::set_verified(list, "/w/c.wallet", false);
    EXPECT_EQ(list.size(), 2u);
    // The stored spelling has two slashes, yet the plain one removes it, because removal compares
    // by components too.
    app::set_verified(list, "/w/a.wallet", false);
    EXPECT_FALSE(app::is_verified(list, "/w/a.wallet"));
    EXPECT_EQ(list.size(), 1u);
}

TEST(WalletPath, FolderOverrideKeepsTheNetworksFileName)
{
    // The override replaces the folder alone; the file name still comes from the network, so
    // wallets of different networks do not share a file.
    testsupport::ScopedEnv wallet_dir("VORLANE_GUI_WALLET_DIR", "/tmp/wallets");
    EXPECT_EQ(app::wallet_path_for(Network::Regtest), std::filesystem::path("/tmp/wallets/regtest.wallet"));
    auto state = app::load_app_state(app_tests::scratch_dir());
    // The guard from lock() ends with this statement, so the settings are free again when
    // wallet_file_path looks up the network.
    state->settings.lock()->network = Network::Mainnet;
    EXPECT_EQ(app::wallet_file_path(*state), std::filesystem::path("/tmp/wallets/mainnet.wallet"));
}

TEST(WalletPath, WithoutOverrideTheDefaultPath)
{
    // Unset explicitly, so that a value in the tester's own environment cannot change the result.
    testsupport::ScopedEnv wallet_dir("VORLANE_GUI_WALLET_DIR", nullptr);
    testsupport::ScopedEnv data("XDG_DATA_HOME", "/tmp/xdg-data");
    EXPECT_EQ(app::wallet_path_for(Network::Testnet),
              std::filesystem::path("/tmp/xdg-data/vorlane-wallet/testnet.wallet"));
}

TEST(AppStateLoad, PartsStartEmptyWithTheLoadedSettings)
{
    const auto dir = app_tests::scratch_dir();
    // Values that differ from the defaults show that the state took its settings from this folder.
    app_tests::write_text(dir / "gui-settings.json", R"({"network":"Regtest","rpcPort":18444})");
    auto state = app::load_app_state(dir);
    EXPECT_EQ(state->settings_dir, dir);
    EXPECT_EQ(state->settings.lock()->rpc_port, 18444);
    EXPECT_FALSE(state->unlocked.load());
    // The lock gives access to an optional, so has_value asks whether a wallet is present, not
    // whether the lock was taken.
    EXPECT_FALSE(state->wallet.lock()->has_value());
    EXPECT_FALSE(state->worker.lock()->has_value());
    EXPECT_FALSE(state->onboarding.lock()->has_value());
    EXPECT_EQ(*state->scan.lock(), nullptr);
    EXPECT_TRUE(state->previews.lock()->empty());
    EXPECT_EQ(state->view.lock()->status, app::WorkerStatus::empty_state());
    // Both counters start equal at zero, so no round counts as started but unfinished.
    EXPECT_EQ(state->rounds->started, 0u);
    EXPECT_EQ(state->rounds->completed, 0u);
}

}  // namespace
