#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/src/file_lock.hpp"
#include "tests/support/bounded_child.hpp"

namespace fs = std::filesystem;

namespace {

fs::path fresh_dir(const char* name)
{
    auto dir = fs::temp_directory_path() / (std::string(name) + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Runs f in a forked child and returns its exit status.
template <class F>
int in_child(F f)
{
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(f());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(FileLock, SecondOpenInSameProcessIsRefusedUntilReleased)
{
    auto dir = fresh_dir("lock-same");
    auto path = dir / "w.wallet.lock";
    auto first = platform::try_lock_file(path);
    ASSERT_TRUE(first.has_value());
    auto second = platform::try_lock_file(path);
    ASSERT_FALSE(second.has_value());
    EXPECT_TRUE(second.error().held_elsewhere);
    first->release();
    EXPECT_TRUE(platform::try_lock_file(path).has_value());
    EXPECT_TRUE(fs::exists(path));  // the lock file stays
}

TEST(FileLock, OtherProcessIsRefusedUntilReleased)
{
    auto dir = fresh_dir("lock-proc");
    auto path = dir / "w.wallet.lock";
    {
        auto held = platform::try_lock_file(path);
        ASSERT_TRUE(held.has_value());
        EXPECT_EQ(in_child([&] { return platform::try_lock_file(path) ? 0 : 3; }), 3);
    }
    EXPECT_EQ(in_child([&] { return platform::try_lock_file(path) ? 0 : 3; }), 0);
}

TEST(FileLock, LockFileContentIsNeverTruncated)
{
    auto dir = fresh_dir("lock-keep");
    auto path = dir / "w.wallet.lock";
    {
        std::FILE* f = std::fopen(path.c_str(), "w");
        std::fputs("keep", f);
        std::fclose(f);
    }
    ASSERT_TRUE(platform::try_lock_file(path).has_value());
    EXPECT_EQ(fs::file_size(path), 4u);
}

TEST(FileLock, MissingFolderIsAnIoFailure)
{
    auto r = platform::try_lock_file("/nonexistent-folder-for-test/x.lock");
    ASSERT_FALSE(r.has_value());
    EXPECT_FALSE(r.error().held_elsewhere);
    EXPECT_NE(r.error().message.find("No such file"), std::string::npos);
}

// A lock file is a plain file of its own: a named pipe, a folder or a link
// in its place is refused (not as held elsewhere) without waiting, and what
// a link points to is left alone.
TEST(FileLock, WhatIsNotAPlainFileAtTheLockPathIsRefusedWithoutBlocking)
{
    auto dir = fresh_dir("lock-odd");
    ASSERT_EQ(::mkfifo((dir / "pipe.lock").c_str(), 0600), 0);
    fs::create_directories(dir / "folder.lock");
    std::ofstream(dir / "elsewhere") << "other";
    fs::create_symlink(dir / "elsewhere", dir / "link.lock");
    fs::create_symlink(dir / "absent", dir / "dangling.lock");
    for (const char* name : {"pipe.lock", "folder.lock", "link.lock", "dangling.lock"}) {
        const auto path = dir / name;
        const auto answer = testsupport::answer_from_child([&]() -> std::string {
            auto lock = platform::try_lock_file(path);
            if (lock) return "locked";
            return std::string(lock.error().held_elsewhere ? "held elsewhere: " : "refused: ") + lock.error().message;
        });
        ASSERT_TRUE(answer) << name << " blocked";
        EXPECT_EQ(*answer, "refused: not a regular file: " + path.string()) << name;
    }
    EXPECT_FALSE(fs::exists(dir / "absent"));
    // The file behind the link can still be locked by its own name.
    EXPECT_TRUE(platform::try_lock_file(dir / "elsewhere").has_value());
}
