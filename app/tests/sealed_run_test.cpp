// Under ctest the whole run is sealed (cmake/VorlaneSealedTestRun.cmake):
// every folder the program would use lies in the run's own folder, never in
// the user's, and the public node's address is a closed loopback port.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/src/log/log.hpp"
#include "app/src/main/startup.hpp"
#include "app/src/settings/node_endpoints.hpp"
#include "app/src/settings/settings.hpp"
#include "platform/src/folders.hpp"
#include "wallet/src/storage/wallet_file.hpp"

namespace {

namespace fs = std::filesystem;

// Judged on the text of the two paths alone, so the path need not exist and symbolic links are not
// followed.
bool inside(const fs::path& root, const std::optional<fs::path>& path)
{
    // A relative path would depend on the working directory, so it counts as outside, as a missing
    // one does.
    if (!path || !path->is_absolute()) return false;
    // Normalising comes first so that `..` cannot hide in the middle: with root /run/t,
    // /run/t/../../home becomes /home, whose relative form ../../home is refused. The root itself
    // gives "." and counts as inside.
    const auto relative = path->lexically_normal().lexically_relative(root.lexically_normal());
    return !relative.empty() && *relative.begin() != "..";
}

TEST(SealedTestRun, EveryFolderIsTheRunsOwnAndThePublicNodeIsAClosedPort)
{
    const char* root_text = std::getenv("VORLANE_TEST_RUN_ROOT");
    if (!root_text) GTEST_SKIP() << "run outside ctest: the run is not sealed";
    const fs::path root(root_text);

    for (const char* variable : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                                 "XDG_RUNTIME_DIR", "VORLANE_GUI_CONFIG_DIR", "VORLANE_GUI_WALLET_DIR"})
        EXPECT_TRUE(inside(root, platform::folder_from_env(variable))) << variable;
    // The account database still names the real home when HOME is redirected. A root that
    // contained it would let the user's own folders pass the checks above.
    const passwd* user = ::getpwuid(::getuid());
    ASSERT_NE(user, nullptr);
    EXPECT_FALSE(inside(root, fs::path(user->pw_dir)));

    const auto settings = app::settings_folder();
    EXPECT_TRUE(settings && inside(root, *settings));
    EXPECT_TRUE(inside(root, app::resolve_logs_dir()));
    EXPECT_TRUE(inside(root, app::wallet_path_for(chain::Network::Testnet)));
    EXPECT_TRUE(inside(root, wallet::default_wallet_path(chain::Network::Testnet)));
    EXPECT_TRUE(inside(root, platform::roaming_app_data_dir()));
    EXPECT_TRUE(inside(root, platform::local_app_data_dir()));
    EXPECT_TRUE(inside(root, platform::config_dir()));

    const auto public_node = app::public_node_endpoint(chain::Network::Testnet);
    ASSERT_TRUE(public_node);
    EXPECT_EQ(public_node->url, "https://127.0.0.1:1");
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(s, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(1);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int connected = ::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // Kept before the close, which may overwrite errno.
    const int error = errno;
    ::close(s);
    EXPECT_EQ(connected, -1);
    // A refusal shows that nothing listens on the port; a time-out or an unreachable network would
    // also return -1, but with another errno.
    EXPECT_EQ(error, ECONNREFUSED);
}

}  // namespace
