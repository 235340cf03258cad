// The log file: line form, line breaks, rotation at 1 MiB, and panic lines.

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/src/log/log.hpp"
#include "app/src/log/panic.hpp"
#include "app/tests/support/scratch.hpp"
#include "tests/support/bounded_child.hpp"
#include "tests/support/scoped_env.hpp"

namespace {

using app::LogLevel;

// The time passed wherever a test expects an exact line, so no result depends on the clock. Month,
// day, hour, minute and second all have a single digit, so a missing leading zero would show.
constexpr std::uint64_t T0 = 1772874301;  // 2026-03-07T09:05:01Z

TEST(LogLine, TimestampLevelAndMessage)
{
    EXPECT_EQ(app::log_line(T0, LogLevel::Info, "start v0.2.1 (linux x86_64)"),
              "2026-03-07T09:05:01Z INFO start v0.2.1 (linux x86_64)\n");
    // Zero counts as a real time and prints as the epoch; it does not mean "use the current time".
    EXPECT_EQ(app::log_line(0, LogLevel::Error, "x"), "1970-01-01T00:00:00Z ERROR x\n");
    // 2000 is divisible by 400 and so a leap year, although most century years are not.
    EXPECT_EQ(app::utc_timestamp(951782400), "2000-02-29T00:00:00Z");
    // The last second with a four-digit year; the count no longer fits in 32 bits.
    EXPECT_EQ(app::utc_timestamp(253402300799), "9999-12-31T23:59:59Z");
}

TEST(LogLine, EveryLineBreakBecomesABar)
{
    struct Case {
        std::string in;
        std::string out;
    };
    // Each break character is replaced on its own: in "a\r\nb" the \r and the \n both give " | ",
    // which leaves two blanks between the bars. Tabs and characters beyond ASCII pass through
    // unchanged.
    const Case cases[] = {
        {"a\r\nb", "a |  | b"},
        {"ends\n", "ends | "},
        {"\r", " | "},
        {"tab\tand \u2026 stay", "tab\tand \u2026 stay"},
    };
    for (const auto& c : cases) EXPECT_EQ(app::one_line(c.in), c.out);
    // log_line replaces breaks in the message itself and then adds its own line end, so one call
    // can produce only one line of the file.
    EXPECT_EQ(app::log_line(T0, LogLevel::Info, "ends\n"), "2026-03-07T09:05:01Z INFO ends | \n");
}

TEST(LogFile, RotatesOnlyFromExactlyOneMebibyte)
{
    const auto dir = app_tests::scratch_dir();
    const auto file = dir / "gui.log";
    const auto backup = dir / "gui.log.1";

    // One byte below the limit. The size is judged before the write, so the 32-byte line is still
    // appended here and takes the file past 1 MiB, to 1048607 bytes.
    app_tests::write_text(file, std::string(1048575, 'a'));
    app::append_log_line(dir, LogLevel::Info, "grows", T0);
    EXPECT_FALSE(std::filesystem::exists(backup));
    EXPECT_EQ(std::filesystem::file_size(file), 1048575 + app::log_line(T0, LogLevel::Info, "grows").size());

    // At exactly 1048576 bytes the full file becomes gui.log.1 and the new line starts an empty
    // gui.log.
    app_tests::write_text(file, std::string(1048576, 'b'));
    app_tests::write_text(backup, "older backup");
    app::append_log_line(dir, LogLevel::Error, "fresh", T0);
    EXPECT_EQ(app_tests::read_text(file), app::log_line(T0, LogLevel::Error, "fresh"));
    // The size tells the two apart: the backup is now the full log, no longer the 12 bytes of the
    // older one.
    EXPECT_EQ(std::filesystem::file_size(backup), 1048576u);
    // Only one backup is kept; the older one is overwritten, not moved on to a further name.
    EXPECT_FALSE(std::filesystem::exists(dir / "gui.log.1.1"));
}

TEST(LogFile, CreatesItsFolderAndAppends)
{
    // The test creates neither "x" nor "logs", so the first append has to make the missing parents
    // too.
    const auto dir = app_tests::scratch_dir() / "x" / "logs";
    app::append_log_line(dir, LogLevel::Info, "one", T0);
    app::append_log_line(dir, LogLevel::Info, "two", T0 + 1);
    EXPECT_EQ(app_tests::read_text(dir / "gui.log"),
              "2026-03-07T09:05:01Z INFO one\n2026-03-07T09:05:02Z INFO two\n");
}

// The full set of permission bits, so that comparing with == fails on any extra bit as well as on
// a missing one.
std::filesystem::perms rights(const std::filesystem::path& path)
{
    return std::filesystem::status(path).permissions();
}

// Only the user may read the log: a new folder and new files, and those an
// older version left with wider rights, the backup included.
TEST(LogFile, FolderAndFilesAreTheOwnersAlone)
{
    using std::filesystem::perms;
    // Under this mask an ordinary create gives 0644 for files and 0755 for folders, so narrower
    // rights can only come from the logging code. The mask belongs to the whole process and is put
    // back at the end; a failing ASSERT would return before that, hence only EXPECT in this test.
    const mode_t umask_before = ::umask(022);
    const auto fresh = app_tests::scratch_dir() / "x" / "logs";
    app::append_log_line(fresh, LogLevel::Info, "one", T0);
    EXPECT_EQ(rights(fresh), perms::owner_all);
    EXPECT_EQ(rights(fresh / "gui.log"), perms::owner_read | perms::owner_write);

    const auto old = app_tests::scratch_dir() / "logs";
    std::filesystem::create_directories(old);
    // Large enough that the next append rotates, which puts the rights of a renamed file to the
    // test as well.
    app_tests::write_text(old / "gui.log", std::string(1048576, 'a'));
    app_tests::write_text(old / "gui.log.1", "older backup");
    std::filesystem::permissions(old, perms::owner_all | perms::group_read | perms::group_exec |
                                          perms::others_read | perms::others_exec);
    // Both files get 0646, so there are bits to remove for the group and for others.
    for (const char* name : {"gui.log", "gui.log.1"})
        std::filesystem::permissions(old / name, perms::owner_read | perms::owner_write | perms::group_read |
                                                     perms::others_read | perms::others_write);
    app::append_log_line(old, LogLevel::Info, "rotates", T0);
    EXPECT_EQ(rights(old), perms::owner_all);
    EXPECT_EQ(rights(old / "gui.log"), perms::owner_read | perms::owner_write);
    // This is the former gui.log under its new name. Renaming keeps a file's rights, so they have
    // to be narrowed separately.
    EXPECT_EQ(rights(old / "gui.log.1"), perms::owner_read | perms::owner_write);
    EXPECT_EQ(std::filesystem::file_size(old / "gui.log.1"), 1048576u);

    // An older backup beside a small log is narrowed as well.
    app_tests::write_text(old / "gui.log.1", "older backup");
    // With perm_options::add the other bits stay; without it the call would replace them all and
    // take the owner's access away.
    std::filesystem::permissions(old / "gui.log.1", perms::others_read, std::filesystem::perm_options::add);
    // gui.log holds just the "rotates" line by now, so this append does not rotate and must still
    // see to the backup.
    app::append_log_line(old, LogLevel::Info, "appends", T0);
    EXPECT_EQ(rights(old / "gui.log.1"), perms::owner_read | perms::owner_write);
    ::umask(umask_before);
}

TEST(LogFile, UnwritableFolderLosesTheLineQuietly)
{
    // A regular file stands where a parent folder is needed, so "logs" cannot be created. The call
    // must return without throwing and leave that file as it was.
    const auto dir = app_tests::scratch_dir();
    app_tests::write_text(dir / "file", "x");
    app::append_log_line(dir / "file" / "logs", LogLevel::Info, "lost", T0);
    EXPECT_EQ(app_tests::read_text(dir / "file"), "x");
}

// A named pipe as the log file: its open for writing would wait for a
// reader and hold the start (the start line is the first write). The line
// is lost quietly instead, as on any other failure to write it.
TEST(LogFile, APipeAsTheLogFileLosesTheLineWithoutBlocking)
{
    const auto dir = app_tests::scratch_dir() / "logs";
    std::filesystem::create_directories(dir);
    ASSERT_EQ(::mkfifo((dir / "gui.log").c_str(), 0600), 0);
    // Run in a child so that a blocked open fails this test instead of hanging the whole run; a
    // missing answer is taken as a blocked write.
    const auto answer = testsupport::answer_from_child([&]() -> std::string {
        app::append_log_line(dir, LogLevel::Info, "lost", T0);
        return "returned";
    });
    ASSERT_TRUE(answer) << "the log write blocked";
    EXPECT_EQ(*answer, "returned");
    // The pipe must still be there: it may not be swapped for a regular file to get the line
    // written.
    EXPECT_EQ(std::filesystem::symlink_status(dir / "gui.log").type(), std::filesystem::file_type::fifo);
}

// The order of precedence: the program's own variable wins and gets just "logs" added, then
// XDG_DATA_HOME, then .local/share under HOME. The last two also get a "vorlane-wallet" folder. A
// nullptr leaves the variable unset.
TEST(LogsDir, FromTheEnvironment)
{
    {
        testsupport::ScopedEnv config("VORLANE_GUI_CONFIG_DIR", "/cfg");
        EXPECT_EQ(app::resolve_logs_dir(), std::filesystem::path("/cfg/logs"));
    }
    {
        testsupport::ScopedEnv config("VORLANE_GUI_CONFIG_DIR", nullptr);
        testsupport::ScopedEnv data("XDG_DATA_HOME", "/d");
        EXPECT_EQ(app::resolve_logs_dir(), std::filesystem::path("/d/vorlane-wallet/logs"));
    }
    {
        testsupport::ScopedEnv config("VORLANE_GUI_CONFIG_DIR", nullptr);
        testsupport::ScopedEnv data("XDG_DATA_HOME", nullptr);
        testsupport::ScopedEnv home("HOME", "/h");
        EXPECT_EQ(app::resolve_logs_dir(), std::filesystem::path("/h/.local/share/vorlane-wallet/logs"));
    }
}

// The count constructor of std::string repeats a single char, which cannot build a run of two-byte
// characters.
std::string repeat(const std::string& piece, std::size_t count)
{
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += piece;
    return out;
}

TEST(PanicLine, PayloadIsCutAfter2000Characters)
{
    const std::string e_acute = "\u00e9";  // two bytes in UTF-8
    // The limit counts characters, not bytes: 2000 of these take 4000 bytes and still pass whole.
    // One more is cut off and replaced by an ellipsis.
    EXPECT_EQ(app::panic_message("main", "app/src/x.cpp:12", repeat(e_acute, 2000)),
              "panic in thread 'main' at app/src/x.cpp:12: " + repeat(e_acute, 2000));
    EXPECT_EQ(app::panic_message("wallet-sync", "a.cpp:1", repeat(e_acute, 2001)),
              "panic in thread 'wallet-sync' at a.cpp:1: " + repeat(e_acute, 2000) + "\u2026");
    EXPECT_EQ(app::panic_message("unnamed", "a.cpp:1", ""), "panic in thread 'unnamed' at a.cpp:1: ");
}

// The lines this process logs during one test. The logs folder is resolved
// once per process: in a scratch folder when this test resolves it first.
class PanicLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This has no effect if an earlier test already resolved the folder, so the path is taken
        // from logs_dir() and not from the scratch folder.
        m_env.emplace("VORLANE_GUI_CONFIG_DIR", app_tests::scratch_dir().c_str());
        ASSERT_TRUE(app::logs_dir());
        m_file = *app::logs_dir() / "gui.log";
        std::error_code ec;
        // Earlier tests may have written to the same file, so only text after this offset belongs
        // to the test. For a missing file file_size returns the largest value, not 0, hence the
        // reset below.
        m_offset = std::filesystem::file_size(m_file, ec);
        if (ec) m_offset = 0;
    }
    // Needs a file at least as long as in SetUp: substr throws if the offset lies past the end, as
    // it could after a rotation.
    std::string log_text() { return app_tests::read_text(m_file).substr(m_offset); }

    // Optional because the variable is set only in SetUp; it is held until the fixture is
    // destroyed.
    std::optional<testsupport::ScopedEnv> m_env;
    std::filesystem::path m_file;
    std::uintmax_t m_offset = 0;
};

TEST_F(PanicLog, NamedThreadUnnamedThreadAndMainThread)
{
    // The test carries on after join, so a panic in a named thread must end that thread and not
    // the process. Joining also makes sure the line is written before the log is read.
    app::start_named_thread("wallet-sync", [] { app::panic("slot\nlost"); }).join();
    // A plain std::thread has no name to report. It has to catch the exception itself, since one
    // that leaves the thread function calls std::terminate.
    std::thread([] {
        try {
            throw std::runtime_error("bad");
        } catch (...) {
            app::report_panic(std::current_exception());
        }
    }).join();
    try {
        // An int carries no message, so the line shows the fixed text for payloads that are not
        // strings.
        throw 42;
    } catch (...) {
        app::report_panic(std::current_exception());
    }
    const std::string text = log_text();
    EXPECT_NE(text.find(" ERROR panic in thread 'wallet-sync' at "), std::string::npos) << text;
    EXPECT_NE(text.find("log_test.cpp:"), std::string::npos) << text;
    EXPECT_NE(text.find(": slot | lost\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" ERROR panic in thread 'unnamed' at "), std::string::npos) << text;
    EXPECT_NE(text.find(": bad\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" ERROR panic in thread 'main' at "), std::string::npos) << text;
    EXPECT_NE(text.find(": (non-string panic payload)\n"), std::string::npos) << text;
}

TEST_F(PanicLog, UncaughtExceptionOnTheMainThreadExitsWith101)
{
    // The block runs in a child process, so the hook and the exit leave this one alone. By default
    // std::terminate aborts with a signal, which ExitedWithCode would not accept. The last
    // argument is matched against the child's standard error.
    EXPECT_EXIT(
        {
            app::install_panic_hook();
            try {
                throw std::logic_error("broken invariant");
            } catch (...) {
                std::terminate();  // what the runtime does with an exception nothing catches
            }
        },
        ::testing::ExitedWithCode(101), "broken invariant");
    // The child wrote this line, and it reaches this process through the file on disk, so the
    // panic must be logged before the exit.
    EXPECT_NE(log_text().find("ERROR panic in thread 'main' at "), std::string::npos);
    EXPECT_NE(log_text().find(": broken invariant\n"), std::string::npos);
}

}  // namespace
