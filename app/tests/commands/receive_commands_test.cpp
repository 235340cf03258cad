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

TEST_F(ReceiveCommands, ANewTransparentAddressKicksTheWorkerAndANewSaplingAddressDoesNot)
{
    // The wallet sits in the slot with a worker handle but no worker thread,
    // so that the kick stays visible.
    *m_app->wallet.lock() =
        restored_wallet(chain::Network::Regtest, {"http://127.0.0.1:1", std::nullopt, 1, wallet::RpcMode::Custom});
    const app::WorkerHandle handle;
    *m_app->worker.lock() = handle;

    const auto shielded = app::receive_new_shielded_address_body(*m_app);
    ASSERT_TRUE(shielded) << shielded.error();
    EXPECT_FALSE(handle.kick->kicked);
    EXPECT_EQ(m_app->view.lock()->shielded_address, shielded->addr);

    const auto transparent = app::receive_new_address_body(*m_app);
    ASSERT_TRUE(transparent) << transparent.error();
    EXPECT_TRUE(handle.kick->kicked);
    EXPECT_EQ(app::receive_address(*m_app)->addr, transparent->addr);
    EXPECT_EQ(app::receive_shielded_address(*m_app)->addr, shielded->addr);
}

}  // namespace
