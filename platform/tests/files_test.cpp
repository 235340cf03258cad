/*
 * Tests the file reads, the atomic write, path resolution, the per-user folders and the clock
 * against the real file system and environment. The file tests work in folders under the system's
 * temporary one whose names carry the test process's id, so runs side by side do not meet. Calls
 * that could wait forever on a named pipe run through answer_from_child, where a missing answer is
 * reported as a block.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/src/files.hpp"
#include "platform/src/folders.hpp"
#include "platform/src/process.hpp"

#include "tests/support/bounded_child.hpp"
#include "tests/support/scoped_env.hpp"

namespace fs = std::filesystem;

namespace {

// Removes what an earlier run with the same id left, but does not create the folder: a test that
// needs it to exist makes it, and others rely on the write to do so.
fs::path fresh_dir(const char* name)
{
    auto dir = fs::temp_directory_path() / (std::string(name) + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    return dir;
}

// The span borrows the string's storage. A temporary passed as bytes("x") lives until the end of
// the full expression, which covers the call it is an argument of, but the span must not be kept
// longer.
std::span<const std::uint8_t> bytes(const std::string& s)
{
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Any failed read gives "<missing>", not just an absent file, so that a comparison can tell it
// from an empty file, which gives "".
std::string read(const fs::path& p)
{
    auto data = platform::read_whole_file(p);
    return data ? std::string(data->begin(), data->end()) : std::string("<missing>");
}

using testsupport::ScopedEnv;

}  // namespace

TEST(WriteFileAtomic, CreatesFoldersReplacesAndLeavesNoTemporary)
{
    auto dir = fresh_dir("atomic");
    auto target = dir / "a" / "b" / "file.wallet";
    ASSERT_TRUE(platform::write_file_atomic(target, bytes("first")).has_value());
    EXPECT_EQ(read(target), "first");
    ASSERT_TRUE(platform::write_file_atomic(target, bytes("second, longer")).has_value());
    EXPECT_EQ(read(target), "second, longer");
    // An empty write still replaces the target, leaving a file of zero bytes instead of the
    // previous content.
    ASSERT_TRUE(platform::write_file_atomic(target, bytes("")).has_value());
    EXPECT_EQ(read(target), "");
    EXPECT_FALSE(fs::exists(platform::temporary_path_for(target)));
    // The exact name matters: the process id at its end is what lets a later save tell the
    // leftover of an ended process from the file of a running one.
    EXPECT_EQ(platform::temporary_path_for(target).filename().string(),
              "file.wallet.tmp" + std::to_string(platform::process_id()));
}

TEST(WriteFileAtomic, FailedRenameRemovesTemporaryAndKeepsTarget)
{
    auto dir = fresh_dir("atomic-fail");
    auto target = dir / "occupied";
    fs::create_directories(target / "inside");  // a non-empty folder cannot be replaced by a file
    // The parent folder exists and is writable, so the temporary file can be made and the failure
    // comes when it is renamed over the folder.
    auto r = platform::write_file_atomic(target, bytes("x"));
    ASSERT_FALSE(r.has_value());
    EXPECT_FALSE(r.error().message.empty());
    EXPECT_FALSE(fs::exists(platform::temporary_path_for(target)));
    EXPECT_TRUE(fs::is_directory(target / "inside"));
}

TEST(WriteFileAtomic, ReadOnlyFolderGivesError)
{
    if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
    auto dir = fresh_dir("atomic-ro");
    fs::create_directories(dir);
    ::chmod(dir.c_str(), 0500);
    // Mode 0500 lets the folder be listed and entered, but no file can be made in it. EXPECT
    // carries on after a failure, so the mode is put back either way.
    EXPECT_FALSE(platform::write_file_atomic(dir / "f", bytes("x")).has_value());
    ::chmod(dir.c_str(), 0700);
}

// A named pipe or a link at the temporary name is taken away, never opened:
// opening a pipe for writing would wait for a reader, and writing through a
// link would write the file it points to.
TEST(WriteFileAtomic, APipeOrALinkAtTheTemporaryNameIsReplacedNotUsed)
{
    auto dir = fresh_dir("atomic-odd-temporary");
    fs::create_directories(dir);
    auto target = dir / "regtest.wallet";
    ASSERT_TRUE(platform::write_file_atomic(target, bytes("old")).has_value());
    // The temporary name carries the writer's process id: the child puts the
    // pipe at its own.
    const auto answer = testsupport::answer_from_child([&]() -> std::string {
        if (::mkfifo(platform::temporary_path_for(target).c_str(), 0600) != 0) return "no pipe";
        auto written = platform::write_file_atomic(target, bytes("through a pipe"));
        return written ? "written" : written.error().message;
    });
    ASSERT_TRUE(answer) << "the write blocked on the pipe";
    EXPECT_EQ(*answer, "written");
    EXPECT_EQ(read(target), "through a pipe");
    // symlink_status looks at the name itself and follows no link, so a pipe or a link renamed
    // onto the target would show here.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));

    const auto elsewhere = dir / "elsewhere";
    std::ofstream(elsewhere) << "not to be written";
    // Opening a link to a regular file does not wait, so this half runs without a child and the
    // temporary name is the test process's own.
    fs::create_symlink(elsewhere, platform::temporary_path_for(target));
    ASSERT_TRUE(platform::write_file_atomic(target, bytes("new")).has_value());
    EXPECT_EQ(read(target), "new");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
    EXPECT_EQ(read(elsewhere), "not to be written");
    // Asked of the name itself, so a link left behind would count even if it pointed nowhere.
    EXPECT_FALSE(fs::exists(fs::symlink_status(platform::temporary_path_for(target))));
}

// A process id that no process has: a child's, once it has ended.
std::uint32_t ended_process_id()
{
    const pid_t child = ::fork();
    // _exit ends the child without running the exit handlers or flushing the output buffers it
    // inherited from the test process.
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    // The wait has reaped the child. Until then it would be a zombie, whose id kill still finds,
    // and process_exists would return true for it.
    return static_cast<std::uint32_t>(child);
}

// Files larger than `limit` bytes cannot be written while it lives, as on a
// full disk: the write fails (EFBIG) instead of ending the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        // The default action of SIGXFSZ ends the process; with the signal ignored, the write
        // returns EFBIG.
        m_old_handler = ::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = m_old;
        // Only the soft limit is lowered. A process without privileges may raise it again up to
        // the hard limit, which the destructor depends on.
        lowered.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    // The limit is restored before the signal handler, so no write meets the low limit while the
    // default action is back in force.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        ::signal(SIGXFSZ, m_old_handler);
    }

private:
    rlimit m_old{};
    sighandler_t m_old_handler = SIG_DFL;
};

TEST(WriteFileAtomic, FailedWriteRemovesTemporaryAndKeepsTarget)
{
    auto dir = fresh_dir("atomic-full");
    auto target = dir / "regtest.wallet";
    ASSERT_TRUE(platform::write_file_atomic(target, bytes("old")).has_value());
    std::expected<void, platform::IoError> written;
    {
        // The limit holds for the whole process, so the scope ends before the checks, which may
        // print or write files. The 65536 bytes exceed it, but the first 1024 may already be in
        // the temporary file when the write fails, which leaves a partial file to remove.
        FileSizeLimit limit(1024);
        written = platform::write_file_atomic(target, bytes(std::string(64 * 1024, 'w')));
    }
    ASSERT_FALSE(written.has_value());
    // This is the form errno_text builds, with Linux's text and number for EFBIG.
    EXPECT_EQ(written.error().message, "File too large (os error 27)");
    EXPECT_EQ(read(target), "old");
    EXPECT_FALSE(fs::exists(platform::temporary_path_for(target)));
}

TEST(WriteFileAtomic, RemovesTheTemporaryFilesOfEndedProcessesOnly)
{
    auto dir = fresh_dir("atomic-stale");
    fs::create_directories(dir);
    auto target = dir / "testnet.wallet";
    const std::string ended = std::to_string(ended_process_id());
    // The parent is a running process other than this one. With the test's own id, the file would
    // be the very temporary file that the write replaces and renames away.
    const std::string running = std::to_string(::getppid());
    const std::vector<std::string> stale = {"testnet.wallet.tmp" + ended};
    // The last three do not end in an id as std::to_string writes it. If the ended id were 4321,
    // the endings would be "4321x", nothing at all and "04321"; none of them is a name a save
    // would have made, so they stay.
    const std::vector<std::string> kept = {
        "testnet.wallet.tmp" + running,  // its process still runs
        "regtest.wallet.tmp" + ended,    // another target's
        "testnet.wallet.tmp" + ended + "x",
        "testnet.wallet.tmp",
        "testnet.wallet.tmp0" + ended,
    };
    for (const auto& name : stale) std::ofstream(dir / name) << "left behind";
    for (const auto& name : kept) std::ofstream(dir / name) << "left behind";
    ASSERT_TRUE(platform::write_file_atomic(target, bytes("new")).has_value());
    EXPECT_EQ(read(target), "new");
    for (const auto& name : stale) EXPECT_FALSE(fs::exists(dir / name)) << name;
    for (const auto& name : kept) EXPECT_TRUE(fs::exists(dir / name)) << name;
}

TEST(ReadWholeFile, LongerThanTheLimitIsRefused)
{
    auto dir = fresh_dir("read-limit");
    ASSERT_TRUE(platform::write_file_atomic(dir / "f", bytes(std::string(10000, 'x'))).has_value());
    // The limit itself is still allowed: 10000 bytes pass with a limit of 10000. With 9999 the
    // read gets one byte more than allowed and is refused.
    EXPECT_EQ(platform::read_whole_file(dir / "f", 10000).value().size(), 10000u);
    auto refused = platform::read_whole_file(dir / "f", 9999);
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().too_large);
    EXPECT_FALSE(refused.error().not_found);
    // A file without an end is refused at the limit too.
    auto endless = platform::read_whole_file("/dev/zero", 1 << 20);
    // The device has no length to look up, so only counting while reading can stop this. It also
    // shows that read_whole_file accepts a device, which read_regular_file refuses.
    ASSERT_FALSE(endless.has_value());
    EXPECT_TRUE(endless.error().too_large);
}

// What is not a regular file is refused before a byte is read, and opening
// it never waits: a named pipe without a writer, a device, a folder, a link
// to one of them.
TEST(ReadRegularFile, WhatIsNotARegularFileIsRefusedWithoutBlocking)
{
    auto dir = fresh_dir("read-regular");
    fs::create_directories(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    fs::create_symlink(dir / "pipe", dir / "link-to-pipe");
    std::ofstream(dir / "file") << "content";
    fs::create_symlink(dir / "file", dir / "link-to-file");

    struct Case {
        fs::path path;
        platform::FinalLink link;
        std::string expected;
    };
    const std::vector<Case> cases{
        {dir / "pipe", platform::FinalLink::Follow, "refused: not a regular file"},
        {dir / "link-to-pipe", platform::FinalLink::Follow, "refused: not a regular file"},
        {"/dev/null", platform::FinalLink::Follow, "refused: not a regular file"},
        {dir / "folder", platform::FinalLink::Follow, "refused: Is a directory (os error 21)"},
        {dir / "file", platform::FinalLink::Follow, "read: content"},
        {dir / "link-to-file", platform::FinalLink::Follow, "read: content"},
        {dir / "file", platform::FinalLink::Refuse, "read: content"},
        {dir / "link-to-file", platform::FinalLink::Refuse, "refused: not a regular file"},
        {dir / "link-to-pipe", platform::FinalLink::Refuse, "refused: not a regular file"},
    };
    for (const auto& c : cases) {
        const auto answer = testsupport::answer_from_child([&]() -> std::string {
            auto read = platform::read_regular_file(c.path, 1 << 20, c.link);
            if (read) return "read: " + std::string(read->begin(), read->end());
            // The prefix carries the not_regular flag out of the child along with the text. The
            // folder case therefore checks both: the system's own message and that the flag is
            // set.
            return std::string(read.error().not_regular ? "refused: " : "failed: ") + read.error().message;
        });
        ASSERT_TRUE(answer) << c.path << " blocked";
        EXPECT_EQ(*answer, c.expected) << c.path;
    }
    fs::create_symlink(dir / "absent", dir / "link-to-nothing");
    // The last pair is where two rules meet: the link is refused as a last part, yet because it
    // leads nowhere the answer is not_found and not_regular stays false.
    for (const auto& [path, link] : {std::pair{dir / "absent", platform::FinalLink::Follow},
                                     std::pair{dir / "link-to-nothing", platform::FinalLink::Follow},
                                     std::pair{dir / "link-to-nothing", platform::FinalLink::Refuse}}) {
        // SIZE_MAX is the default limit, written out only to reach the third parameter.
        auto missing = platform::read_regular_file(path, SIZE_MAX, link);
        ASSERT_FALSE(missing.has_value()) << path;
        EXPECT_TRUE(missing.error().not_found) << path;
        EXPECT_FALSE(missing.error().not_regular) << path;
    }
    std::ofstream(dir / "long") << std::string(10, 'x');
    // Ten bytes against a limit of nine: a file that passes the check for its kind still meets the
    // limit.
    auto refused = platform::read_regular_file(dir / "long", 9);
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().too_large);
}

// The file a path names: links and "." and ".." resolved as far as the path
// exists; a missing end is kept as written.
TEST(RealFilePath, ResolvesLinksAndDotsAsFarAsThePathExists)
{
    // The temporary folder is resolved first. Were it reached through a link, real_file_path would
    // return the resolved form and the expected paths below would not match.
    auto dir = fs::canonical(fs::temp_directory_path()) / ("real-path-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "real");
    std::ofstream(dir / "real" / "w.wallet") << "x";
    fs::create_symlink(dir / "real" / "w.wallet", dir / "link.wallet");
    fs::create_directory_symlink(dir / "real", dir / "folder-link");
    // Both the folder and the file this link names are missing.
    fs::create_symlink(dir / "nowhere" / "w.wallet", dir / "dangling.wallet");
    const auto real = dir / "real" / "w.wallet";
    EXPECT_EQ(platform::real_file_path(real).value(), real);
    EXPECT_EQ(platform::real_file_path(dir / "link.wallet").value(), real);
    EXPECT_EQ(platform::real_file_path(dir / "folder-link" / "w.wallet").value(), real);
    EXPECT_EQ(platform::real_file_path(dir / "real" / ".." / "real" / "." / "w.wallet").value(), real);
    // The link in the middle is replaced by the folder it leads to although the part after it does
    // not exist. The next line does the same with two missing parts, a folder and a file.
    EXPECT_EQ(platform::real_file_path(dir / "folder-link" / "new.wallet").value(), dir / "real" / "new.wallet");
    EXPECT_EQ(platform::real_file_path(dir / "folder-link" / "a" / "b.wallet").value(), dir / "real" / "a" / "b.wallet");
    // A link to nothing stays the link: nothing says where its file would be.
    EXPECT_EQ(platform::real_file_path(dir / "dangling.wallet").value(), dir / "dangling.wallet");
    fs::remove_all(dir);
}

TEST(ReadWholeFile, MissingFileIsNotFound)
{
    // fresh_dir leaves the folder itself missing, so a missing parent must count as not found too.
    auto r = platform::read_whole_file(fresh_dir("absent") / "nothing");
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().not_found);
}

TEST(Folders, XdgVariablesAndHomeFallback)
{
    {
        // These folders need not exist: an absolute value is returned as given, without a look at
        // the disk.
        ScopedEnv data("XDG_DATA_HOME", "/data/here");
        ScopedEnv cache("XDG_CACHE_HOME", "/cache/here");
        EXPECT_EQ(platform::roaming_app_data_dir(), fs::path("/data/here"));
        EXPECT_EQ(platform::local_app_data_dir(), fs::path("/cache/here"));
    }
    {
        // HOME is set so that the expected paths do not depend on the account running the test.
        // The data folder falls back because its value is relative, the cache folder because its
        // variable is given no value.
        ScopedEnv home("HOME", "/home/someone");
        ScopedEnv data("XDG_DATA_HOME", "relative/ignored");
        ScopedEnv cache("XDG_CACHE_HOME", nullptr);
        EXPECT_EQ(platform::roaming_app_data_dir(), fs::path("/home/someone/.local/share"));
        EXPECT_EQ(platform::local_app_data_dir(), fs::path("/home/someone/.cache"));
    }
}

TEST(Clock, UnixSecondsNowIsPlausible)
{
    auto now = platform::unix_seconds_now();
    // The bounds are wide, but they catch the 0 returned when the clock fails and a value in
    // milliseconds instead of seconds.
    EXPECT_GT(now, 1'700'000'000u);
    EXPECT_LT(now, 4'000'000'000u);
}
