#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/src/file_lock.hpp"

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
