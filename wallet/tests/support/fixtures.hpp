#pragma once
// Small helpers shared by the wallet library's tests: scratch folders, byte
// views of texts, whole-file reads and the mutations of the fuzz-style tests.

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <span>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/src/files.hpp"
#include "wallet/src/records/wallet_data.hpp"
#include "wallet/src/storage/wallet_file.hpp"

namespace wallet_tests {

// An empty folder under the system's temporary folder, unique to this process.
inline std::filesystem::path fresh_dir(const std::string& name)
{
    auto dir = std::filesystem::temp_directory_path() / ("vw-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// BIP-39's all-"abandon" phrase with its checksum word, and a passphrase.
inline const std::string TEST_PHRASE =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon art";
inline const std::string TEST_PASSPHRASE = "correct horse battery";

// A test with a scratch folder of its own, named after the test, and the
// cheap key derivation on so that every save is fast. m_path is the wallet
// file inside it.
class ScratchWalletTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv(wallet::FAST_KDF_ENV, "1", 1);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_dir = fresh_dir(std::string(info->test_suite_name()) + "-" + info->name());
        m_path = m_dir / "x.wallet";
    }
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

    // The record as the wallet file at m_path holds it now.
    wallet::WalletData stored() const
    {
        auto loaded = wallet::load_wallet_file(m_path, TEST_PASSPHRASE);
        EXPECT_TRUE(loaded) << loaded.error().display();
        auto data = wallet::read_wallet_data(loaded->plaintext.span());
        EXPECT_TRUE(data) << data.error();
        return std::move(*data);
    }

    std::filesystem::path m_dir;
    std::filesystem::path m_path;
};

inline std::span<const std::uint8_t> bytes_of(std::string_view s)
{
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

inline std::string read_text(const std::filesystem::path& p)
{
    auto b = platform::read_whole_file(p);
    return b ? std::string(b->begin(), b->end()) : std::string("<unreadable>");
}

// One to `max_edits` random edits: a changed byte, a deletion, an inserted
// JSON token or a truncation.
template <std::size_t N>
void mutate(std::string& s, std::mt19937& rng, const std::string (&tokens)[N], unsigned max_edits)
{
    for (unsigned edits = 1 + rng() % max_edits; edits > 0 && !s.empty(); --edits) {
        const std::size_t at = rng() % s.size();
        switch (rng() % 4) {
        case 0: s[at] = static_cast<char>(rng()); break;
        case 1: s.erase(at, 1 + rng() % 8); break;
        case 2: s.insert(at, tokens[rng() % N]); break;
        default: s.resize(at); break;
        }
    }
}

}  // namespace wallet_tests
