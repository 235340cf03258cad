/*
 * Loads the WebKit library at run time and fills one process-wide table with its functions,
 * version and path. The first load_webkit_runtime call does the work; later calls repeat its
 * result, failure included, without another try. The table's function pointers may be used only
 * after a call returned true.
 */
#include "app/src/webview2/webkit_runtime.hpp"

#include <dlfcn.h>
#include <link.h>

#include <mutex>

namespace app {

namespace {

WebKitRuntime runtime;
bool loaded = false;
std::string load_failure;

void load_once()
{
    dlerror();
    // RTLD_NOW makes unresolved symbols fail here instead of at a later call.
    void* handle = ::dlopen(WEBKIT_RUNTIME_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
    if (!handle) {
        const char* why = dlerror();
        load_failure = why ? why : "the library could not be loaded";
        return;
    }
#define VORLANE_RESOLVE(name)                                                           \
    runtime.name = reinterpret_cast<decltype(runtime.name)>(::dlsym(handle, #name));   \
    if (!runtime.name) {                                                                \
        load_failure = std::string(WEBKIT_RUNTIME_LIBRARY) + " has no function " #name; \
        return;                                                                         \
    }
    // The first missing name returns from load_once, leaving the table partly filled and loaded
    // false.
    VORLANE_WEBKIT_FUNCTIONS(VORLANE_RESOLVE)
#undef VORLANE_RESOLVE
    runtime.version = std::to_string(runtime.webkit_get_major_version()) + "." +
                      std::to_string(runtime.webkit_get_minor_version()) + "." +
                      std::to_string(runtime.webkit_get_micro_version());
    // The path is optional: failing to find it does not fail the load.
    link_map* map = nullptr;
    if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name) runtime.library_path = map->l_name;
    loaded = true;
}

}  // namespace

const WebKitRuntime& webkit_runtime() { return runtime; }

bool load_webkit_runtime(std::string& failure)
{
    static std::once_flag once;
    // Concurrent callers block here until the first has finished, so the results below are read
    // without a lock.
    std::call_once(once, load_once);
    if (!loaded) failure = load_failure;
    return loaded;
}

}  // namespace app
