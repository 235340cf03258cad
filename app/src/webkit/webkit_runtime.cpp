/*
 * Opens the WebKitGTK library at run time and fills a table of function pointers that callers use
 * in place of linked symbols. load_webkit_runtime does this once for the process-wide table and
 * repeats the stored result afterwards. The table's pointers are usable only after a successful
 * load.
 */
#include "app/src/webkit/webkit_runtime.hpp"

#include <dlfcn.h>
#include <link.h>

#include <mutex>

namespace app {

namespace {

WebKitRuntime runtime;
bool loaded = false;
std::string load_failure;

void load_once() { loaded = load_webkit_library(WEBKIT_RUNTIME_LIBRARY, runtime, load_failure); }

}  // namespace

const WebKitRuntime& webkit_runtime() { return runtime; }

bool load_webkit_library(const char* library, WebKitRuntime& out, std::string& failure)
{
    // Clears any older loader error, so the text read below belongs to this dlopen.
    dlerror();
    void* handle = ::dlopen(library, RTLD_NOW | RTLD_GLOBAL);
    if (!handle) {
        const char* why = dlerror();
        failure = why ? why : "the library could not be loaded";
        return false;
    }
    link_map* map = nullptr;
    if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name) out.library_path = map->l_name;
#define VORLANE_RESOLVE(name)                                                       \
    out.name = reinterpret_cast<decltype(out.name)>(::dlsym(handle, #name));       \
    if (!out.name) {                                                                \
        out.missing_function = #name;                                               \
        failure = std::string(library) + " has no function " #name;                 \
        return false;                                                               \
    }
    // dlsym on this handle also searches the library's dependencies, which is how the jsc_ and
    // soup_ names resolve. The first name not found ends the load.
    VORLANE_WEBKIT_FUNCTIONS(VORLANE_RESOLVE)
#undef VORLANE_RESOLVE
    out.version = std::to_string(out.webkit_get_major_version()) + "." +
                  std::to_string(out.webkit_get_minor_version()) + "." +
                  std::to_string(out.webkit_get_micro_version());
    return true;
}

bool load_webkit_runtime(std::string& failure)
{
    static std::once_flag once;
    std::call_once(once, load_once);
    if (!loaded) failure = load_failure;
    return loaded;
}

}  // namespace app
