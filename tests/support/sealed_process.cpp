// Every test program is linked with this file. Under ctest the run is already
// sealed (VORLANE_TEST_RUN_ROOT is set); a test program started by hand seals
// itself the same way before any test runs, in a fresh folder of its own, so
// that no test reads or writes the user's own folders or reaches the public
// node.
#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

bool seal_this_process()
{
    if (std::getenv("VORLANE_TEST_RUN_ROOT") != nullptr) return true;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = (tmp != nullptr && tmp[0] == '/' ? std::string(tmp) : std::string("/tmp")) +
                          "/vorlane-test-program-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    const std::filesystem::path root = pattern;
    constexpr std::array<std::array<const char*, 2>, 8> FOLDERS{{{"HOME", "home"},
                                                                 {"XDG_DATA_HOME", "data"},
                                                                 {"XDG_CONFIG_HOME", "config"},
                                                                 {"XDG_CACHE_HOME", "cache"},
                                                                 {"XDG_STATE_HOME", "state"},
                                                                 {"XDG_RUNTIME_DIR", "runtime"},
                                                                 {"VORLANE_GUI_CONFIG_DIR", "gui-config"},
                                                                 {"VORLANE_GUI_WALLET_DIR", "gui-wallets"}}};
    for (const auto& [variable, name] : FOLDERS) {
        const auto folder = root / name;
        std::filesystem::create_directory(folder);
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
        setenv(variable, folder.c_str(), 1);
    }
    setenv("VORLANE_GUI_PUBLIC_NODE_URL", "https://127.0.0.1:1", 1);
    setenv("VORLANE_TEST_RUN_ROOT", root.c_str(), 1);
    return true;
}

[[maybe_unused]] const bool SEALED = seal_this_process();

}  // namespace
