// A network switch that lands while a command is still opening or creating
// its wallet, or while a backup check ends, against the regtest node: what
// the command installs, deletes or verifies is the wallet it opened or
// created, never the wallet file of the network the settings name by then;
// and app_state describes one network. Each race is held open at a fixed
// point (the node's answer, the wallet slot an opened wallet waits for, the
// settings change's second half, the lookup of the home folder), so its
// order is certain.

#include <dlfcn.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/src/commands/lifecycle_commands.hpp"
#include "app/src/commands/settings_commands.hpp"
#include "app/src/onboarding/onboarding_commands.hpp"
#include "app/src/settings/settings.hpp"
#include "app/tests/support/eventually.hpp"
#include "app/tests/support/regtest_app_fixture.hpp"
#include "app/tests/support/scratch.hpp"
#include "tests/support/scoped_env.hpp"
#include "tools/regtest_node/testing/regtest_testing.hpp"
#include "wallet/src/storage/wallet_file.hpp"

using namespace std::chrono_literals;

namespace {

using chain::Network;
using testsupport_app::eventually;
using testsupport_app::STEP_LIMIT;
using testsupport_app::TEST_PASSPHRASE;

const std::string PASSPHRASE = "a new passphrase, long enough";

template <class T>
std::string refusal(const app::CommandResult<T>& result)
{
    return result ? std::string("(no refusal)") : result.error();
}

platform::SecretString secret(std::string_view text) { return platform::SecretString(text); }

// Holds the node's state, so that a request that reaches the node waits for
// its answer until open(); tells when the first such request has arrived.
class NodeGate {
public:
    explicit NodeGate(regtest::Node& node) : m_node(node)
    {
        m_node.faults().add({regtest::FaultKind::Delay, 0, 0ms}, 1);  // used up by the first request
        m_holder = std::thread([this] {
            m_node.state().read([this](const auto&, const auto&) {
                std::unique_lock lock(m_mutex);
                m_closed = true;
                m_changed.notify_all();
                m_changed.wait(lock, [this] { return m_open; });
                return 0;
            });
        });
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_closed; });
    }
    ~NodeGate()
    {
        open();
        m_holder.join();
    }
    bool wait_for_request() const { return eventually([this] { return m_node.faults().pending() == 0; }); }
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    regtest::Node& m_node;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_closed = false;
    bool m_open = false;
    std::thread m_holder;
};

// Holds the next lookup of a user in the password database until open(). The
// wallet's default folder asks it for the home folder when neither
// XDG_DATA_HOME nor HOME is set, so finding a wallet file waits there.
class HomeLookupGate {
public:
    HomeLookupGate()
    {
        std::lock_guard lock(s_mutex);
        s_armed = true;
        s_arrived = false;
        s_open = false;
    }
    ~HomeLookupGate()
    {
        open();
        std::lock_guard lock(s_mutex);
        s_armed = false;
    }
    bool wait_for_lookup() const
    {
        return eventually([] {
            std::lock_guard lock(s_mutex);
            return s_arrived;
        });
    }
    void open()
    {
        std::lock_guard lock(s_mutex);
        s_open = true;
        s_changed.notify_all();
    }

    // Every lookup passes here; only the first while a gate stands waits.
    static void pass()
    {
        std::unique_lock lock(s_mutex);
        if (!s_armed || s_arrived) return;
        s_arrived = true;
        s_changed.wait(lock, [] { return s_open; });
    }

private:
    static inline std::mutex s_mutex;
    static inline std::condition_variable s_changed;
    static inline bool s_armed = false;
    static inline bool s_arrived = false;
    static inline bool s_open = false;
};

class NetworkSwitchRegtest : public testsupport_app::RegtestAppTest {
protected:
    void SetUp() override
    {
        RegtestAppTest::SetUp();
        ::setenv("VORLANE_GUI_WALLET_DIR", m_dir.c_str(), 1);
        // An unverified Testnet wallet (a new phrase, so that its check can
        // be drawn), not open.
        ASSERT_TRUE(wallet::create_wallet(testnet_path(), TEST_PASSPHRASE, Network::Testnet, own_node()));
        m_testnet_file = app_tests::read_text(testnet_path());
    }

    static std::filesystem::path testnet_path() { return app::wallet_path_for(Network::Testnet); }
    static std::filesystem::path regtest_path() { return app::wallet_path_for(Network::Regtest); }

    // The settings page's choices: the public Testnet node, or the own regtest node.
    static app::SettingsView testnet_view() { return app::SettingsView{}; }
    app::SettingsView regtest_view() const { return own_node_view(m_node->port()); }

    // What the phrase and verify pages do next, while the app says a backup
    // check is in progress: show the phrase and answer the three questions.
    void pass_backup_check_if_asked()
    {
        const auto words = app::onboard_reveal(*m_app);
        if (!words) return;
        const auto questions = app::onboard_challenge(*m_app);
        ASSERT_TRUE(questions) << questions.error();
        std::vector<app::Answer> answers;
        for (const auto& q : *questions) answers.push_back({q.n, (*words)[q.n - 1]});
        EXPECT_EQ(app::onboard_verify(*m_app, answers), true);
    }

    // Unlocks the Testnet wallet while the test holds the wallet slot: the
    // unlock opens the file (and holds its lock from then on) and waits for
    // the slot to install the wallet. `meanwhile` starts once the file's lock
    // is held, and the slot is let go once the settings name another network.
    std::optional<app::CommandResult<bool>> unlock_testnet_while(const std::function<void()>& meanwhile)
    {
        std::optional<app::CommandResult<bool>> unlocked;
        std::thread unlocking;
        std::thread meanwhile_thread;
        {
            const auto slot = m_app->wallet.lock();
            unlocking = std::thread([&] { unlocked = app::unlock_body(m_app, secret(TEST_PASSPHRASE)); });
            const bool opened = eventually([&] { return lock_is_held(wallet::wallet_lock_path(testnet_path())); });
            EXPECT_TRUE(opened);
            if (opened) {
                meanwhile_thread = std::thread(meanwhile);
                EXPECT_TRUE(eventually([&] { return m_app->settings.lock()->network != Network::Testnet; }));
            }
        }
        unlocking.join();
        if (meanwhile_thread.joinable()) meanwhile_thread.join();
        return unlocked;
    }

    // Whether an open file holds a lock on `file`, as /proc/locks tells:
    // looked at without taking or testing the lock.
    static bool lock_is_held(const std::filesystem::path& file)
    {
        struct stat st {};
        if (::stat(file.c_str(), &st) != 0) return false;
        char id[64];
        std::snprintf(id, sizeof id, "%02x:%02x:%llu", ::major(st.st_dev), ::minor(st.st_dev),
                      static_cast<unsigned long long>(st.st_ino));
        std::ifstream locks("/proc/locks");
        // "1: FLOCK  ADVISORY  WRITE 1234 fe:00:56789 0 EOF"; a waiter's line has "->" after the number.
        for (std::string line; std::getline(locks, line);) {
            std::istringstream fields(line);
            std::string number, kind, mode, access, pid, file_id;
            fields >> number >> kind;
            if (kind == "->") continue;
            fields >> mode >> access >> pid >> file_id;
            if (kind == "FLOCK" && file_id == id) return true;
        }
        return false;
    }

    void expect_nothing_open()
    {
        EXPECT_FALSE(m_app->unlocked);
        EXPECT_FALSE(m_app->wallet.lock()->has_value());
        EXPECT_FALSE(m_app->worker.lock()->has_value());
        EXPECT_FALSE(m_app->onboarding.lock()->has_value());
    }

    void expect_testnet_wallet_untouched()
    {
        ASSERT_TRUE(std::filesystem::exists(testnet_path()));
        EXPECT_EQ(app_tests::read_text(testnet_path()), m_testnet_file);
        EXPECT_FALSE(app::is_verified(m_app->settings.lock()->verified, testnet_path()));
    }

    std::string m_testnet_file;
};

TEST_F(NetworkSwitchRegtest, ANewWalletOfTheNetworkSwitchedAwayIsClosedAndItsDiscardKeepsTheOtherWallet)
{
    ASSERT_TRUE(app::settings_set_body(m_app, regtest_view()));
    std::optional<app::CommandResult<void>> created;
    {
        // The new wallet asks the node for its tip; the network is switched
        // to Testnet before the node answers.
        NodeGate gate(m_node->node());
        std::thread creating([&] { created = app::onboard_new_body(m_app, secret(PASSPHRASE), secret(PASSPHRASE)); });
        const bool asked = gate.wait_for_request();
        EXPECT_TRUE(asked);
        if (asked) {
            EXPECT_TRUE(app::settings_set_body(m_app, testnet_view()));
        }
        gate.open();
        creating.join();
    }
    ASSERT_TRUE(created);
    EXPECT_EQ(refusal(*created), app::NETWORK_CHANGED_SENTENCE);

    // The create page goes back.
    EXPECT_TRUE(app::onboard_discard_body(m_app));
    expect_testnet_wallet_untouched();
    expect_nothing_open();
    // The new Regtest wallet was closed, and its file stays.
    EXPECT_TRUE(wallet::open_wallet(regtest_path(), PASSPHRASE));
}

TEST_F(NetworkSwitchRegtest, AnUnlockOfTheNetworkSwitchedAwayIsClosedAndVerifiesNothing)
{
    const auto unlocked = unlock_testnet_while([&] { EXPECT_TRUE(app::settings_set_body(m_app, regtest_view())); });
    ASSERT_TRUE(unlocked);
    EXPECT_EQ(refusal(*unlocked), app::NETWORK_CHANGED_SENTENCE);

    // The phrase and verify pages, had the app asked for the backup check.
    pass_backup_check_if_asked();
    for (const auto& verified : {m_app->settings.lock()->verified, app::load_settings(m_dir).verified}) {
        EXPECT_FALSE(app::is_verified(verified, regtest_path()));
        EXPECT_FALSE(app::is_verified(verified, testnet_path()));
    }
    expect_nothing_open();
    expect_testnet_wallet_untouched();
    // Closed: it opens again.
    EXPECT_TRUE(wallet::open_wallet(testnet_path(), TEST_PASSPHRASE));
}

TEST_F(NetworkSwitchRegtest, AnUnlockOfTheNetworkSwitchedAwayLeavesTheWalletOpenedMeanwhileRunning)
{
    // Switched to Regtest, whose (verified) wallet is unlocked at once.
    (void)restored_wallet(Network::Regtest, own_node(), regtest_path().filename().string());
    app::set_verified(m_app->settings.lock()->verified, regtest_path(), true);
    const auto unlocked = unlock_testnet_while([&] {
        EXPECT_TRUE(app::settings_set_body(m_app, regtest_view()));
        EXPECT_EQ(app::unlock_body(m_app, secret(TEST_PASSPHRASE)), false);
    });
    ASSERT_TRUE(unlocked);
    EXPECT_EQ(refusal(*unlocked), app::NETWORK_CHANGED_SENTENCE);

    EXPECT_TRUE(m_app->unlocked);
    EXPECT_EQ((*m_app->wallet.lock())->path, std::filesystem::canonical(regtest_path()));  // the real file
    EXPECT_EQ(m_app->view.lock()->wallet_network, Network::Regtest);
    EXPECT_FALSE(m_app->onboarding.lock()->has_value());
    // Its worker runs: a mined block reaches the display cache.
    ASSERT_TRUE(m_node->call("generatetoaddress", {1, m_app->view.lock()->transparent_address}));
    app::sync_now_and_wait(*m_app, STEP_LIMIT);
    EXPECT_EQ(m_app->view.lock()->history_entries.size(), 1u);
}

// A backup check that ends while a switch to another network is half done
// (the settings name Testnet; the new Regtest wallet is still open): the
// discard deletes the new wallet, the passed check verifies it.
TEST_F(NetworkSwitchRegtest, ACheckEndingDuringASwitchActsOnItsOwnWallet)
{
    enum class Ending { Discard, Verify };
    for (const Ending ending : {Ending::Discard, Ending::Verify}) {
        SCOPED_TRACE(ending == Ending::Discard ? "discard" : "verify");
        ASSERT_TRUE(app::settings_set_body(m_app, regtest_view()));
        ASSERT_TRUE(app::onboard_new_body(m_app, secret(PASSPHRASE), secret(PASSPHRASE)));
        const auto words = app::onboard_reveal(*m_app);
        ASSERT_TRUE(words);
        const auto questions = app::onboard_challenge(*m_app);
        ASSERT_TRUE(questions);

        // The switch stops where it has saved the settings and has not yet
        // dropped the previews, the backup check and the wallet.
        std::thread switching;
        {
            const auto previews = m_app->previews.lock();
            switching = std::thread([&] { EXPECT_TRUE(app::settings_set_body(m_app, testnet_view())); });
            EXPECT_TRUE(eventually([&] { return m_app->settings.lock()->network == Network::Testnet; }));
            if (ending == Ending::Discard) {
                EXPECT_TRUE(app::onboard_discard_body(m_app));
            } else {
                std::vector<app::Answer> answers;
                for (const auto& q : *questions) answers.push_back({q.n, (*words)[q.n - 1]});
                EXPECT_EQ(app::onboard_verify(*m_app, answers), true);
            }
        }
        switching.join();

        expect_testnet_wallet_untouched();
        expect_nothing_open();
        const auto on_disk = app::load_settings(m_dir);
        EXPECT_FALSE(app::is_verified(on_disk.verified, testnet_path()));
        if (ending == Ending::Discard) {
            EXPECT_FALSE(std::filesystem::exists(regtest_path()));
        } else {
            EXPECT_TRUE(app::is_verified(on_disk.verified, regtest_path()));
            std::filesystem::remove(regtest_path());
        }
    }
}

// app_state reads the settings once: the wallet file it reports on, whether
// that file needs its backup check, and the network it names all belong to
// one network, even when a switch lands while app_state looks for the wallet
// file (held in the home folder's lookup). The switch lands there when the
// settings are free meanwhile, else as soon as app_state lets them go.
TEST_F(NetworkSwitchRegtest, AppStateDescribesOneNetworkAcrossASwitch)
{
    const testsupport::ScopedEnv no_data_home("XDG_DATA_HOME", nullptr);
    const testsupport::ScopedEnv no_home("HOME", nullptr);
    std::optional<app::CommandResult<app::AppStateView>> seen;
    {
        HomeLookupGate gate;
        std::thread asking([&] { seen = app::app_state(*m_app); });
        const bool looking = gate.wait_for_lookup();
        EXPECT_TRUE(looking);
        std::thread switching;
        if (looking && m_app->settings.try_lock()) {
            EXPECT_TRUE(app::settings_set_body(m_app, regtest_view()));
        } else {
            switching = std::thread([&] { EXPECT_TRUE(app::settings_set_body(m_app, regtest_view())); });
        }
        gate.open();
        asking.join();
        if (switching.joinable()) switching.join();
    }
    ASSERT_TRUE(seen);
    ASSERT_TRUE(*seen);
    const app::AppStateView& view = **seen;
    const auto described = app::wallet_path_for(view.network);
    EXPECT_EQ(view.has_wallet, std::filesystem::exists(described)) << chain::network_name(view.network);
    EXPECT_EQ(view.needs_backup,
              view.has_wallet && !app::is_verified(m_app->settings.lock()->verified, described));

    // After the switch: the Regtest network, which has no wallet.
    EXPECT_EQ(m_app->settings.lock()->network, Network::Regtest);
    const auto now = app::app_state(*m_app);
    ASSERT_TRUE(now);
    EXPECT_EQ(now->network, Network::Regtest);
    EXPECT_FALSE(now->has_wallet);
    EXPECT_FALSE(now->needs_backup);
}

}  // namespace

// The password database's lookup by user id, for this test program: through
// the gate, then the C library's own.
extern "C" struct passwd* getpwuid(uid_t uid)
{
    HomeLookupGate::pass();
    using Lookup = struct passwd* (*)(uid_t);
    static const auto next = reinterpret_cast<Lookup>(::dlsym(RTLD_NEXT, "getpwuid"));
    return next ? next(uid) : nullptr;
}
