// Two installs that overlap (both have told the old worker to stop before
// either has put its wallet in the slot) leave exactly one "wallet-sync"
// thread running, the one of the handle the state keeps.

#include "app/src/worker/sync_worker.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/tests/support/app_fixture.hpp"
#include "app/tests/support/eventually.hpp"

namespace {

using testsupport_app::eventually;

// The name of the threads that install here. A thread takes its creator's
// name until it names itself: a worker that has not yet begun still counts.
const std::string INSTALLER = "installer";

// The worker threads of this process, begun or about to begin.
int running_workers()
{
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name == "wallet-sync" || name == INSTALLER) ++count;
    }
    return count;
}

std::thread installing(const std::function<void()>& install)
{
    return std::thread([install] {
        ::pthread_setname_np(::pthread_self(), INSTALLER.c_str());
        install();
    });
}

class OverlappingInstalls : public testsupport_app::AppStateTest {
protected:
    void TearDown() override
    {
        (void)app::install_wallet(m_app, std::nullopt);
        AppStateTest::TearDown();
    }

    // A wallet whose passes end at once: its node settings are refused
    // before any node is asked, and the worker waits for its next pass.
    wallet::Wallet idle_wallet(const std::string& name)
    {
        wallet::Wallet w = restored_wallet(chain::Network::Testnet,
                                           {"http://127.0.0.1:1", std::nullopt, 1, wallet::RpcMode::Custom}, name);
        w.data.rpc.url = "http://192.0.2.1:18732";
        return w;
    }

    // A handle with no thread behind it, whose stop flag tells that an
    // install has taken it.
    std::shared_ptr<std::atomic<bool>> put_marker_handle()
    {
        app::WorkerHandle marker;
        *m_app->worker.lock() = marker;
        return marker.stop;
    }
};

TEST_F(OverlappingInstalls, LeaveExactlyOneWorkerRunning)
{
    ASSERT_TRUE(eventually([] { return running_workers() == 0; }));  // none left by an earlier test
    wallet::Wallet first = idle_wallet("first.wallet");
    wallet::Wallet second = idle_wallet("second.wallet");

    std::optional<app::CommandResult<void>> first_installed;
    std::optional<app::CommandResult<void>> second_installed;
    std::thread first_install;
    std::thread second_install;
    {
        // Both installs stop a worker and then wait for the slot held here.
        const auto slot = m_app->wallet.lock();
        const auto first_took = put_marker_handle();
        first_install = installing([&] { first_installed = app::install_wallet(m_app, std::move(first)); });
        EXPECT_TRUE(eventually([&] { return first_took->load(); }));
        const auto second_took = put_marker_handle();
        second_install = installing([&] { second_installed = app::install_wallet(m_app, std::move(second)); });
        EXPECT_TRUE(eventually([&] { return second_took->load(); }));
    }
    first_install.join();
    second_install.join();
    ASSERT_TRUE(first_installed && *first_installed);
    ASSERT_TRUE(second_installed && *second_installed);

    // Only workers are left with either name. One told to stop ends within
    // its pass; the other runs on.
    const bool one_left = eventually([] { return running_workers() <= 1; });
    EXPECT_TRUE(one_left) << running_workers() << " workers still run";
    EXPECT_EQ(running_workers(), 1);
    const auto handle = m_app->worker.lock();
    ASSERT_TRUE(handle->has_value());
    EXPECT_FALSE((*handle)->stop->load());
}

}  // namespace
