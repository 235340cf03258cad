#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/src/files.hpp"
#include "platform/src/folders.hpp"
#include "platform/src/process.hpp"

#include "tests/support/scoped_env.hpp"

namespace fs = std::filesystem;

namespace {

fs::path fresh_dir(const char* name)
{
    auto dir = fs::temp_directory_path() / (std::string(name) + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    return dir;
}

std::span<const std::uint8_t> bytes(const std::string& s)
{
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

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
    ASSERT_TRUE(platform::write_file_atomic(target, bytes("")).has_value());
    EXPECT_EQ(read(target), "");
    EXPECT_FALSE(fs::exists(platform::temporary_path_for(target)));
    EXPECT_EQ(platform::temporary_path_for(target).filename().string(),
              "file.wallet.tmp" + std::to_string(platform::process_id()));
}

TEST(WriteFileAtomic, FailedRenameRemovesTemporaryAndKeepsTarget)
{
    auto dir = fresh_dir("atomic-fail");
    auto target = dir / "occupied";
    fs::create_directories(target / "inside");  // a non-empty folder cannot be replaced by a file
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
    EXPECT_FALSE(platform::write_file_atomic(dir / "f", bytes("x")).has_value());
    ::chmod(dir.c_str(), 0700);
}

TEST(ReadWholeFile, MissingFileIsNotFound)
{
    auto r = platform::read_whole_file(fresh_dir("absent") / "nothing");
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().not_found);
}

TEST(Folders, XdgVariablesAndHomeFallback)
{
    {
        ScopedEnv data("XDG_DATA_HOME", "/data/here");
        ScopedEnv cache("XDG_CACHE_HOME", "/cache/here");
        EXPECT_EQ(platform::roaming_app_data_dir(), fs::path("/data/here"));
        EXPECT_EQ(platform::local_app_data_dir(), fs::path("/cache/here"));
    }
    {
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
    EXPECT_GT(now, 1'700'000'000u);
    EXPECT_LT(now, 4'000'000'000u);
}
