#pragma once
// A shared state whose wallet files live in its scratch folder, closed and
// without a worker at the end of each test.

#include <cstdlib>
#include <filesystem>

#include "app/src/commands/lifecycle_commands.hpp"
#include "app/src/worker/sync_worker.hpp"
#include "app/tests/support/app_fixture.hpp"

namespace testsupport_app {

class LifecycleTest : public AppStateTest {
protected:
    void SetUp() override
    {
        AppStateTest::SetUp();
        ::setenv("VORLANE_GUI_WALLET_DIR", m_dir.c_str(), 1);
    }
    void TearDown() override
    {
        (void)app::install_wallet(m_app, std::nullopt);
        AppStateTest::TearDown();
    }

    std::filesystem::path wallet_path() { return app::wallet_file_path(*m_app); }
    std::filesystem::path settings_file() { return m_dir / app::SETTINGS_FILE_NAME; }

    static platform::SecretString secret(std::string_view text) { return platform::SecretString(text); }
};

}  // namespace testsupport_app
