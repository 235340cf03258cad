// The receive commands without an open wallet, and while a backup check is
// pending (the guard answers before the cache or the wallet is read).

#include "app/src/commands/receive_commands.hpp"

#include <gtest/gtest.h>

#include "app/tests/support/app_fixture.hpp"

namespace {

using ReceiveCommands = testsupport_app::AppStateTest;

std::vector<app::CommandResult<app::AddressView>> all_four(app::AppState& app)
{
    return {app::receive_address(app), app::receive_shielded_address(app), app::receive_new_address_body(app),
            app::receive_new_shielded_address_body(app)};
}

TEST_F(ReceiveCommands, WithoutAWalletTheWalletIsLocked)
{
    for (const auto& answer : all_four(*m_app)) EXPECT_EQ(answer.error(), "The wallet is locked.");
}

TEST_F(ReceiveCommands, APendingBackupCheckComesFirst)
{
    app::OnboardingSetup setup;
    setup.words = {"abandon", "art"};
    *m_app->onboarding.lock() = std::move(setup);
    m_app->view.lock()->transparent_address = "cached";
    for (const auto& answer : all_four(*m_app)) EXPECT_EQ(answer.error(), "Finish checking your recovery phrase first.");
}

}  // namespace
