#pragma once
// What the tests of sends need besides the notes of sapling_notes.hpp:
// proving parameters (a Spend set-up from a fixed test seed, which only
// tests ever choose, and the published Output file) and the places and
// digests a confirmation finds them by.

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/src/files.hpp"
#include "protocol/src/sapling_builder/builder.hpp"
#include "tests/support/testdata.hpp"
#include "tools/regtest_node/testing/regtest_testing.hpp"
#include "wallet/src/sapling/proving_params.hpp"
#include "wallet/tests/support/sapling_notes.hpp"

namespace wallet_tests {

inline std::vector<std::uint8_t> file_bytes(const std::filesystem::path& path)
{
    auto bytes = platform::read_whole_file(path);
    EXPECT_TRUE(bytes) << path;
    return bytes ? std::vector<std::uint8_t>(bytes->begin(), bytes->end()) : std::vector<std::uint8_t>{};
}

// The test Spend parameters that the build generates from a fixed seed
// (the ones the regtest node verifies spends with), read once.
inline const std::vector<std::uint8_t>& test_spend_file()
{
    static const std::vector<std::uint8_t> file = file_bytes(regtest::testing::test_spend_params_file());
    return file;
}

// Both circuits' parameters, read once: the test Spend set-up and the
// published Output file.
inline const protocol::sapling_builder::ProvingParameters& test_proving_params()
{
    return regtest::testing::test_proving_parameters();
}

// A roaming folder of this test program whose Zcash parameters folder holds
// the test Spend file under its published name; removed at exit.
class TestParamsFolder {
public:
    TestParamsFolder()
        : m_root(std::filesystem::temp_directory_path() / ("vorlane-test-params-" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(m_root / "ZcashParams");
        std::filesystem::create_symlink(regtest::testing::test_spend_params_file(),
                                        m_root / "ZcashParams" / std::string(wallet::SAPLING_SPEND_NAME));
    }
    ~TestParamsFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }
    const std::filesystem::path& root() const { return m_root; }

private:
    std::filesystem::path m_root;
};

// Where a confirmation finds the test parameters: the test Spend file in
// the Zcash parameters folder, the published Output file in the "program's
// folder"; no download server.
inline wallet::ParamsPlaces test_params_places()
{
    static const TestParamsFolder folder;
    return wallet::ParamsPlaces{folder.root(), regtest::testing::output_params_file().parent_path(),
                                "https://127.0.0.1:9"};
}

inline wallet::ParamsDigests test_params_digests()
{
    static const std::string spend_digest = wallet::blake2b_hex(test_spend_file());
    return wallet::ParamsDigests{spend_digest, wallet::SAPLING_OUTPUT_HASH, test_spend_file().size(),
                                 wallet::SAPLING_OUTPUT_BYTES};
}

// A loader for confirmations that proves with the test parameters.
inline std::expected<protocol::sapling_builder::ProvingParameters, wallet::WalletError> load_test_params()
{
    return wallet::load_sapling_params(test_params_places(), test_params_digests());
}

}  // namespace wallet_tests
