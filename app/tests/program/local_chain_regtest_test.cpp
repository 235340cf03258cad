// The local chain's program against the regtest node, which checks every
// proof: with its loader, shielding and a send from the shielded balance are
// mined; vorlane-wallet's own state refuses the test Spend parameters even
// where the local chain's profile kept them; and the local chain's program
// refuses another network in settings_set and in its loader.

#include "app/program/local_chain.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/src/commands/command_table.hpp"
#include "app/src/commands/send_commands.hpp"
#include "app/src/commands/settings_commands.hpp"
#include "app/src/main/startup.hpp"
#include "app/tests/support/regtest_app_fixture.hpp"
#include "tests/support/scoped_env.hpp"
#include "tools/regtest_node/testing/regtest_testing.hpp"
#include "wallet/src/keys/transparent.hpp"
#include "wallet/src/wallet/wallet.hpp"

namespace {

using chain::Network;
using testsupport::ScopedEnv;

std::string stranger() { return wallet::encode_t_address(Network::Regtest, wallet::PubkeyHash{}); }

class LocalChainRegtest : public testsupport_app::RegtestAppTest {
protected:
    void SetUp() override
    {
        RegtestAppTest::SetUp();
        // The parameter folders as scripts/run lays them out: the published
        // Output file in ZcashParams; nothing can be downloaded.
        m_data = m_dir / "data";
        std::filesystem::create_directories(m_data / "ZcashParams");
        std::filesystem::create_symlink(regtest::testing::output_params_file(),
                                        m_data / "ZcashParams" / wallet::SAPLING_OUTPUT_NAME);
        m_places = wallet::ParamsPlaces{m_data, std::nullopt, "https://127.0.0.1:9"};
    }

    // The state's wallet on the node, with the coinbases of two blocks to
    // its transparent address, mature.
    void install_funded_wallet()
    {
        app::SettingsView view = own_node_view(m_node->port());
        view.allow_unshielded_coinbase = true;
        ASSERT_TRUE(app::settings_set_body(m_app, view));
        wallet::Wallet w = restored_wallet(Network::Regtest, own_node(), "x.wallet", 1);
        w.allow_unshielded_coinbase = true;
        ASSERT_TRUE(app::install_wallet(m_app, std::move(w)));
        const std::string own = m_app->view.lock()->transparent_address;
        ASSERT_TRUE(m_node->call("generatetoaddress", {2, own}));
        ASSERT_TRUE(m_node->call("generatetoaddress", {100, stranger()}));
    }

    // Confirms the preview; the txid once the node has mined it.
    std::string confirm_and_mine(const app::PreviewView& preview)
    {
        auto txid = app::send_confirm_body(*m_app, preview.id);
        EXPECT_TRUE(txid) << txid.error();
        if (!txid) return {};
        EXPECT_TRUE(m_node->call("generatetoaddress", {1, stranger()}));
        auto mined = m_node->call("getrawtransaction", {*txid, 1});
        EXPECT_TRUE(mined);
        if (mined) {
            EXPECT_EQ(mined->at("confirmations").get<std::uint32_t>(), 1u);
        }
        return *txid;
    }

    std::filesystem::path m_data;
    wallet::ParamsPlaces m_places;
};

TEST_F(LocalChainRegtest, ShieldingAndAShieldedSendProveWithTheLocalChainsParameters)
{
    m_app->sapling_params_loader =
        app::local_chain::params_loader(m_app, regtest::testing::test_spend_params_file(), m_places);
    ASSERT_NO_FATAL_FAILURE(install_funded_wallet());

    auto shield = app::shield_preview_body(*m_app);
    ASSERT_TRUE(shield) << shield.error();
    confirm_and_mine(*shield);

    const std::string memo = "for the harbour";
    const std::string to_sapling = m_app->view.lock()->shielded_address;
    ASSERT_FALSE(to_sapling.empty());
    auto shielded = app::send_preview_body(*m_app, {to_sapling, "1", false, memo, true});
    ASSERT_TRUE(shielded) << shielded.error();
    EXPECT_EQ(shielded->notes, "1");
    EXPECT_EQ(shielded->memo, memo);
    confirm_and_mine(*shielded);
}

TEST_F(LocalChainRegtest, VorlaneWalletRefusesTheTestSpendParametersWhereverTheyLie)
{
    // Where scripts/run used to put them: the test Spend file under the
    // published name in ZcashParams, and in the download folder.
    for (const auto& folder : {m_data / "ZcashParams", m_data / "vorlane-wallet" / "params"}) {
        std::filesystem::create_directories(folder);
        std::filesystem::create_symlink(regtest::testing::test_spend_params_file(), folder / wallet::SAPLING_SPEND_NAME);
    }
    const ScopedEnv data("XDG_DATA_HOME", m_data.c_str());
    const ScopedEnv proxy("https_proxy", "http://127.0.0.1:9");
    const ScopedEnv no_proxy("no_proxy", nullptr);
    const ScopedEnv no_proxy_upper("NO_PROXY", nullptr);
    // vorlane-wallet's state: its setup step, in this test's settings folder.
    m_app = app::setup_app();
    ASSERT_FALSE(m_app->sapling_params_loader);
    ASSERT_NO_FATAL_FAILURE(install_funded_wallet());

    auto shield = app::shield_preview_body(*m_app);
    ASSERT_TRUE(shield) << shield.error();
    const auto refused = app::send_confirm_body(*m_app, shield->id);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().rfind("Could not download the Sapling parameters", 0), 0u) << refused.error();
    EXPECT_TRUE(m_node->call("getrawmempool")->empty());
}

TEST_F(LocalChainRegtest, RefusesEveryNetworkButRegtest)
{
    ASSERT_NO_FATAL_FAILURE(install_funded_wallet());
    const app::CommandEntry* settings_set = app::local_chain::find_command("settings_set");
    ASSERT_NE(settings_set, nullptr);
    EXPECT_EQ(settings_set->place, app::find_command("settings_set")->place);
    EXPECT_EQ(app::local_chain::find_command("app_state"), app::find_command("app_state"));
    const auto loader = app::local_chain::params_loader(m_app, regtest::testing::test_spend_params_file(), m_places);

    struct Case {
        std::string network;
        bool accepted;
    };
    for (const Case& c : {Case{"Testnet", false}, Case{"Mainnet", false}, Case{"Regtest", true}}) {
        SCOPED_TRACE(c.network);
        const std::string args = R"({"settings":{"network":")" + c.network +
                                 R"(","nodeMode":"OwnNode","rpcPort":)" + std::to_string(m_node->port()) +
                                 R"(,"cookiePath":")" + m_node->cookie_file()->string() +
                                 R"(","customUrl":"","allowUnshieldedCoinbase":true}})";
        const auto reply = settings_set->run(m_app, args);
        if (c.accepted) {
            EXPECT_TRUE(reply) << reply.error();
        } else {
            ASSERT_FALSE(reply);
            EXPECT_EQ(reply.error(), app::local_chain::REGTEST_ONLY);
        }
        EXPECT_EQ(m_app->settings.lock()->network, Network::Regtest);
        EXPECT_TRUE(m_app->unlocked.load());
    }

    // Should another network be chosen all the same, the loader still
    // refuses to hand out the test parameters.
    m_app->settings.lock()->network = Network::Testnet;
    const auto refused = loader();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), wallet::WalletErrorKind::Internal);
    m_app->settings.lock()->network = Network::Regtest;
    EXPECT_TRUE(loader());
}

}  // namespace
