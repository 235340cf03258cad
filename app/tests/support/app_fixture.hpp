#pragma once
// A shared state in a scratch settings folder of its own, and a wallet
// restored from the test phrase (cheap key derivation, no node contacted).

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "app/src/state/app_state.hpp"
#include "wallet/tests/support/fixtures.hpp"
#include "wallet/src/storage/wallet_file.hpp"
#include "wallet/src/wallet/wallet.hpp"

namespace testsupport_app {

using wallet_tests::TEST_PASSPHRASE;
using wallet_tests::TEST_PHRASE;

class AppStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv(wallet::FAST_KDF_ENV, "1", 1);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_dir = std::filesystem::temp_directory_path() /
                ("vw-app-" + std::string(info->test_suite_name()) + "-" + info->name() + "-" + std::to_string(::getpid()));
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        // The log of this test process goes into the scratch folder.
        ::setenv("VORLANE_GUI_CONFIG_DIR", m_dir.c_str(), 1);
        m_app = app::load_app_state(m_dir);
    }
    void TearDown() override
    {
        m_app.reset();
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

    // A wallet file restored from the test phrase in the scratch folder.
    wallet::Wallet restored_wallet(chain::Network network, wallet::RpcConfig rpc, const std::string& name = "x.wallet",
                                   std::optional<std::uint32_t> birthday = std::nullopt)
    {
        auto w = wallet::restore_from_phrase(m_dir / name, TEST_PASSPHRASE, TEST_PHRASE, network, rpc, birthday);
        if (!w) throw std::runtime_error("restoring the test wallet failed: " + w.error().display());
        return std::move(*w);
    }

    std::filesystem::path m_dir;
    std::shared_ptr<app::AppState> m_app;
};

}  // namespace testsupport_app
