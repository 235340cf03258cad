/*
 * Exercises the wallet file on a real file system: its exact text, saving and loading, the lock
 * beside it and its default location. A save goes through a temporary file and a rename, so a
 * reader finds either the old or the new content, even after a kill. Lock and save both resolve
 * the given path to the real file first, so links share one lock and survive a save. Child
 * processes are used where a test needs a second lock holder, a sudden kill or a call that might
 * block. The key derivation cost is chosen by an environment variable that the whole process
 * shares, so tests that set it also clear it.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/src/files.hpp"
#include "tests/support/bounded_child.hpp"
#include "wallet/src/storage/wallet_file.hpp"
#include "wallet/tests/support/fixtures.hpp"

namespace fs = std::filesystem;

namespace {

using wallet_tests::bytes_of;
using wallet_tests::read_text;

// The prefix keeps these folders apart from those of other tests that use the same helper.
fs::path fresh_dir(const std::string& name)
{
    return wallet_tests::fresh_dir("file-" + name);
}

// Copies the decrypted bytes into an ordinary string so that they can be compared.
std::string plaintext_of(const wallet::LoadedWallet& w)
{
    return std::string(w.plaintext.span().begin(), w.plaintext.span().end());
}

// Makes saves cheap for the length of a scope. An empty value is enough to switch the mode on. The
// destructor also runs when an ASSERT leaves the test early, so the setting can't leak into later
// tests; it clears the variable instead of restoring an earlier value.
struct FastKdf {
    FastKdf() { ::setenv(wallet::FAST_KDF_ENV, "", 1); }
    ~FastKdf() { ::unsetenv(wallet::FAST_KDF_ENV); }
};

}  // namespace

TEST(WalletFileLayout, GoldenBytes)
{
    // Fixed values in each field, so any change to field names, order, indentation or number
    // format shows up as a text difference. Nothing is encrypted here.
    const wallet::FileRepr file{
        {"vorlane-wallet", 1, chain::Network::Mainnet,
         {"argon2id", 65536, 3, 1, "AAECAwQFBgcICQoLDA0ODw=="}, "AAECAwQFBgcICQoLDA0ODxAREhMUFRYX"},
        "q83vASNFZ4k="};
    EXPECT_EQ(wallet::write_file_repr(file),
              "{\n"
              "  \"format\": \"vorlane-wallet\",\n"
              "  \"version\": 1,\n"
              "  \"network\": \"Mainnet\",\n"
              "  \"kdf\": {\n"
              "    \"alg\": \"argon2id\",\n"
              "    \"m_cost_kib\": 65536,\n"
              "    \"t_cost\": 3,\n"
              "    \"p_cost\": 1,\n"
              "    \"salt\": \"AAECAwQFBgcICQoLDA0ODw==\"\n"
              "  },\n"
              "  \"nonce\": \"AAECAwQFBgcICQoLDA0ODxAREhMUFRYX\",\n"
              "  \"ciphertext\": \"q83vASNFZ4k=\"\n"
              "}");
    // The same header fields in the same order, but without whitespace and without the ciphertext.
    // It has to be rebuilt byte for byte from a header that was read back, so its form matters as
    // much as that of the file.
    EXPECT_EQ(wallet::header_aad(file.header),
              "{\"format\":\"vorlane-wallet\",\"version\":1,\"network\":\"Mainnet\",\"kdf\":{\"alg\":\"argon2id\","
              "\"m_cost_kib\":65536,\"t_cost\":3,\"p_cost\":1,\"salt\":\"AAECAwQFBgcICQoLDA0ODw==\"},"
              "\"nonce\":\"AAECAwQFBgcICQoLDA0ODxAREhMUFRYX\"}");
}

TEST(WalletFileSave, WritesTheLayoutWithTheCostOfItsMode)
{
    const auto dir = fresh_dir("mode");
    // The folder "sub" is not made here, so the save has to create it. The second round then
    // overwrites the file of the first.
    const auto path = dir / "sub" / "regtest.wallet";
    for (bool fast : {true, false}) {
        if (fast) ::setenv(wallet::FAST_KDF_ENV, "", 1);
        else ::unsetenv(wallet::FAST_KDF_ENV);
        ASSERT_TRUE(wallet::save_wallet_file(path, chain::Network::Testnet, "pw", bytes_of("{}")).has_value());
        const std::string text = read_text(path);
        auto file = wallet::read_file_repr(text);
        ASSERT_TRUE(file.has_value());
        EXPECT_EQ(file->header.kdf.m_cost_kib, fast ? 8192U : 65536U);
        EXPECT_EQ(file->header.kdf.t_cost, fast ? 1U : 3U);
        EXPECT_EQ(file->header.kdf.p_cost, 1U);
        // Lengths of the base64 text, not of the bytes: 24 characters hold the 16-byte salt, and
        // the 32 characters of the nonce hold 24 bytes.
        EXPECT_EQ(file->header.kdf.salt.size(), 24U);
        EXPECT_EQ(file->header.nonce.size(), 32U);
        EXPECT_EQ(file->header.network, chain::Network::Testnet);
        EXPECT_EQ(wallet::write_file_repr(*file), text);  // exactly the pretty form
        EXPECT_EQ(text.substr(0, 2), "{\n");
        EXPECT_EQ(text.back(), '}');
        // A file written in either mode opens whatever the variable says now.
        ::setenv(wallet::FAST_KDF_ENV, "1", 1);
        // In the second round the file was saved at the full cost while the variable now asks for
        // the fast one. Loading works only if the cost is taken from the file's header.
        auto loaded = wallet::load_wallet_file(path, "pw");
        ASSERT_TRUE(loaded.has_value());
        EXPECT_EQ(plaintext_of(*loaded), "{}");
    }
    ::unsetenv(wallet::FAST_KDF_ENV);
    // The temporary file must have been renamed away, not left beside the wallet.
    EXPECT_FALSE(fs::exists(platform::temporary_path_for(path)));
    fs::remove_all(dir);
}

TEST(WalletFileSave, KilledSaveLeavesTheLastCompleteFile)
{
    FastKdf fast;
    const auto dir = fresh_dir("kill");
    const auto path = dir / "testnet.wallet";
    // Large enough that a kill often lands inside the write.
    auto plaintext = [](int i) { return std::to_string(i) + ":" + std::string(2 << 20, static_cast<char>('a' + i % 26)); };
    // A kill may come before the child finishes its first save, so a complete file has to exist
    // beforehand.
    ASSERT_TRUE(wallet::save_wallet_file(path, chain::Network::Testnet, "pw", bytes_of(plaintext(0))).has_value());
    // The waits are 40, 77, 114 and 151 milliseconds, so the kill falls at different points of the
    // save loop.
    for (int round = 0; round < 4; ++round) {
        // Carries the number of each finished save from the child to the parent, which can read it
        // even after the child is dead.
        int done[2];
        ASSERT_EQ(::pipe(done), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(done[0]);
            // Runs until the kill. The exit codes 3 and 4 are reached only if a save or a pipe
            // write fails.
            for (int i = 1;; ++i) {
                if (!wallet::save_wallet_file(path, chain::Network::Testnet, "pw", bytes_of(plaintext(i)))) ::_exit(3);
                // Sent only after the save has returned, so the pipe never names a save that isn't
                // on disk.
                if (::write(done[1], &i, sizeof i) != sizeof i) ::_exit(4);
            }
        }
        ::close(done[1]);
        ::usleep(static_cast<useconds_t>(40000 + round * 37000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // An ordinary exit would mean that the child failed by itself, and the round would have
        // tested no kill.
        ASSERT_TRUE(WIFSIGNALED(status));
        // Stays 0 when no save finished, which stands for the content saved before the fork. The
        // reading ends because the parent has closed its own write end and the child's went with
        // the process.
        int last = 0, i = 0;
        while (::read(done[0], &i, sizeof i) == sizeof i) last = i;
        ::close(done[0]);

        auto loaded = wallet::load_wallet_file(path, "pw");
        // That the file opens at all is the main point: a half-written one would not parse or
        // decrypt.
        ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
        const std::string text = plaintext_of(*loaded);
        // The last save the child finished, or the one whose rename landed
        // just before the kill.
        const std::string expected_last = last == 0 && round > 0 ? text : plaintext(last);
        // The whole text is compared. The number in front separates saves such as 1 and 27, which
        // are both filled with the letter b.
        EXPECT_TRUE(text == expected_last || text == plaintext(last + 1)) << "round " << round << ", last " << last;
        // Start the next round from a known file.
        ASSERT_TRUE(wallet::save_wallet_file(path, chain::Network::Testnet, "pw", bytes_of(plaintext(0))).has_value());
    }
    fs::remove_all(dir);
}

TEST(WalletFileLock, OneHolderAtATimeInAndAcrossProcesses)
{
    const auto dir = fresh_dir("lock");
    const auto path = dir / "nested" / "testnet.wallet";
    // Tries the lock in another process and returns the outcome as a number: 0 for locked, 1 for
    // the expected refusal with the right path, 2 for any other error, -1 if the child did not
    // exit normally.
    auto child_can_lock = [&] {
        const pid_t pid = ::fork();
        if (pid == 0) {
            auto lock = wallet::lock_wallet_file(path);
            // Leaves without running destructors or the test framework's exit code in the forked
            // copy. The system drops the child's lock when the process ends.
            if (lock) ::_exit(0);
            ::_exit(lock.error().kind() == wallet::WalletErrorKind::WalletInUse && lock.error().text() == path.string()
                        ? 1
                        : 2);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    {
        // The inner scope matters: the lock is released at its closing brace, and the child is
        // expected to succeed right after it.
        auto first = wallet::lock_wallet_file(path);
        ASSERT_TRUE(first.has_value());
        // The wallet file itself was never written. Locking creates the folder and the lock file
        // by itself.
        EXPECT_TRUE(fs::exists(dir / "nested" / "testnet.wallet.lock"));
        // A second request from the same process must fail as well, which a lock counted per
        // process would allow.
        auto second = wallet::lock_wallet_file(path);
        ASSERT_FALSE(second.has_value());
        EXPECT_EQ(second.error().kind(), wallet::WalletErrorKind::WalletInUse);
        EXPECT_EQ(second.error().text(), path.string());
        EXPECT_EQ(child_can_lock(), 1);
    }
    EXPECT_EQ(child_can_lock(), 0);
    // The child that just held the lock has exited, so nothing may be left that blocks a new
    // holder.
    auto again = wallet::lock_wallet_file(path);
    EXPECT_TRUE(again.has_value());
    fs::remove_all(dir);
}

// One wallet file is one lock, whatever path reaches it: a link to the
// file, a linked folder, a path through "..". The lock file lies beside the
// real file, and a refusal names the path that was asked for.
TEST(WalletFileLock, TheSameFileThroughAnyPathIsOneLock)
{
    FastKdf fast;
    const auto dir = fresh_dir("lock-paths");
    const auto real = dir / "real" / "testnet.wallet";
    // The real file has to exist first, since the links below and the canonical path compared
    // later refer to it.
    ASSERT_TRUE(wallet::save_wallet_file(real, chain::Network::Testnet, "pw", bytes_of("{}")).has_value());
    fs::create_symlink(real, dir / "link.wallet");
    fs::create_directory_symlink(dir / "real", dir / "folder-link");
    fs::create_directories(dir / "other");
    fs::create_symlink(dir / "link.wallet", dir / "other" / "link-to-link.wallet");
    // Four ways to the same file: a direct link, a linked folder, a path with "..", and a link to
    // a link, which needs more than one step to resolve.
    const std::vector<fs::path> others{dir / "link.wallet", dir / "folder-link" / "testnet.wallet",
                                       dir / "other" / ".." / "real" / "testnet.wallet",
                                       dir / "other" / "link-to-link.wallet"};
    // Returns the outcome as text, so that the refusal seen by another process can be compared
    // word for word.
    auto answer_in_child = [](const fs::path& path) {
        return testsupport::answer_from_child([&]() -> std::string {
            auto lock = wallet::lock_wallet_file(path);
            return lock ? std::string("locked") : lock.error().display();
        });
    };
    // Locked through `held`, the wallet is in use through `asked`, here and
    // in another process.
    auto expect_in_use = [&](const fs::path& held, const fs::path& asked) {
        auto first = wallet::lock_wallet_file(held);
        ASSERT_TRUE(first.has_value()) << first.error().display();
        // The lock records the resolved file, not the path it was asked for. That is what lets
        // different paths meet in one lock.
        EXPECT_EQ(first->file, fs::canonical(real));
        auto second = wallet::lock_wallet_file(asked);
        ASSERT_FALSE(second.has_value()) << asked;
        EXPECT_EQ(second.error(), wallet::WalletError::wallet_in_use(asked));
        EXPECT_EQ(answer_in_child(asked), wallet::WalletError::wallet_in_use(asked).display());
    };
    // Both directions are tried, since the holder may have used either path. Each call releases
    // its lock on return, so the next one starts free.
    for (const auto& other : others) {
        expect_in_use(real, other);
        expect_in_use(other, real);
    }
    EXPECT_TRUE(fs::exists(dir / "real" / "testnet.wallet.lock"));
    // A lock file beside a link would mean that the link had been locked as a file of its own.
    EXPECT_FALSE(fs::exists(dir / "link.wallet.lock"));
    EXPECT_FALSE(fs::exists(dir / "other" / "link-to-link.wallet.lock"));
    fs::remove_all(dir);
}

// A save through a link replaces the file the link points to and keeps the
// link; the temporary file is written beside the real file.
TEST(WalletFileSave, ThroughALinkReplacesItsFileAndKeepsTheLink)
{
    FastKdf fast;
    const auto dir = fresh_dir("save-link");
    const auto real = dir / "real" / "testnet.wallet";
    ASSERT_TRUE(wallet::save_wallet_file(real, chain::Network::Testnet, "pw", bytes_of("first")).has_value());
    const auto link = dir / "link.wallet";
    fs::create_symlink(real, link);
    ASSERT_TRUE(wallet::save_wallet_file(link, chain::Network::Testnet, "pw", bytes_of("second")).has_value());
    // Renaming the new file onto the link's own path would have replaced the link with a regular
    // file and left the real wallet at "first".
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), real);
    EXPECT_EQ(plaintext_of(wallet::load_wallet_file(real, "pw").value()), "second");
    EXPECT_EQ(plaintext_of(wallet::load_wallet_file(link, "pw").value()), "second");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    // Directory iteration has no guaranteed order, so the names are sorted before the comparison.
    std::sort(names.begin(), names.end());
    // Only the link and the real folder may be here; a temporary file left beside the link would
    // show up as a third name.
    EXPECT_EQ(names, (std::vector<std::string>{"link.wallet", "real"}));
    fs::remove_all(dir);
}

// A named pipe (or a link to one) where the wallet file belongs is refused
// at once with an I/O error that says so; reading it would wait for ever.
TEST(WalletFileIo, APipeAsTheWalletFileIsRefusedWithoutBlocking)
{
    const auto dir = fresh_dir("pipe");
    // No save runs in this test, so the folder has to be made by hand before the pipe can be
    // placed in it.
    fs::create_directories(dir);
    const auto pipe = dir / "testnet.wallet";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    fs::create_symlink(pipe, dir / "link.wallet");
    for (const auto& path : {pipe, dir / "link.wallet"}) {
        // Opening a pipe for reading waits until a writer appears, and here none ever does. The
        // child puts a bound on that wait, so a blocked load fails the test instead of hanging it.
        const auto answer = testsupport::answer_from_child([&]() -> std::string {
            auto loaded = wallet::load_wallet_file(path, "pw");
            return loaded ? std::string("loaded") : loaded.error().display();
        });
        ASSERT_TRUE(answer) << path << ": the load blocked";
        // The message names the path as it was given. For the link that is the link's own path,
        // not the pipe behind it.
        EXPECT_EQ(*answer, wallet::WalletError::io("not a regular file: " + path.string()).display());
    }
    fs::remove_all(dir);
}

TEST(WalletFilePaths, DefaultPathPerNetwork)
{
    const char* old = std::getenv("XDG_DATA_HOME");
    // Copied before the variable is changed, because the pointer from getenv may no longer be
    // valid afterwards. From then on the pointer only tells whether the variable was set.
    const std::string saved = old ? old : "";
    ::setenv("XDG_DATA_HOME", "/tmp/roaming", 1);
    EXPECT_EQ(wallet::default_wallet_path(chain::Network::Testnet), fs::path("/tmp/roaming/vorlane-wallet/testnet.wallet"));
    EXPECT_EQ(wallet::default_wallet_path(chain::Network::Regtest), fs::path("/tmp/roaming/vorlane-wallet/regtest.wallet"));
    EXPECT_EQ(wallet::default_wallet_path(chain::Network::Mainnet), fs::path("/tmp/roaming/vorlane-wallet/mainnet.wallet"));
    // The checks above are EXPECTs, which don't end the test, so this line is reached even when
    // one of them fails.
    if (old) ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else ::unsetenv("XDG_DATA_HOME");
    EXPECT_GT(wallet::unix_now(), 1700000000U);
}

TEST(WalletFileIo, SystemFailuresAreIoWithTheSystemsText)
{
    FastKdf fast;
    const auto dir = fresh_dir("io");
    // A regular file stands where a folder is needed, so neither the lock file nor the wallet can
    // be created below it.
    const auto blocker = dir / "a-file";
    ASSERT_TRUE(platform::write_file_atomic(blocker, bytes_of("x")).has_value());
    const auto under_file = blocker / "testnet.wallet";

    auto lock = wallet::lock_wallet_file(under_file);
    ASSERT_FALSE(lock.has_value());
    EXPECT_EQ(lock.error().kind(), wallet::WalletErrorKind::Io);
    // The wording is left open here; it is enough that the system's reason is passed on.
    EXPECT_FALSE(lock.error().text().empty());

    auto saved = wallet::save_wallet_file(under_file, chain::Network::Testnet, "pw", bytes_of("{}"));
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().kind(), wallet::WalletErrorKind::Io);

    auto loaded = wallet::load_wallet_file(dir, "pw");  // a folder, not a file
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().kind(), wallet::WalletErrorKind::Io) << loaded.error().display();
    // 21 is the Linux number for EISDIR. A folder is reported with the system's own text, unlike a
    // pipe, which gets the "not a regular file" message.
    EXPECT_EQ(loaded.error().text(), "Is a directory (os error 21)");
    fs::remove_all(dir);
}
