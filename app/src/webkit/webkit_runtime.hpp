#pragma once
// The WebKitGTK 4.1 runtime, loaded when the program starts rather than
// bound by the system loader, so that a machine without it gets a message
// box instead of a silent refusal to start. Only the functions the shell
// calls are resolved; the shell calls them through this table.

#include <webkit2/webkit2.h>

#include <string>

namespace app {

inline constexpr const char* WEBKIT_RUNTIME_LIBRARY = "libwebkit2gtk-4.1.so.0";

#define VORLANE_WEBKIT_FUNCTIONS(X)                                           \
    X(webkit_get_major_version)                                               \
    X(webkit_get_minor_version)                                               \
    X(webkit_get_micro_version)                                               \
    X(webkit_website_data_manager_new)                                        \
    X(webkit_web_context_new_with_website_data_manager)                       \
    X(webkit_web_context_set_sandbox_enabled)                                 \
    X(webkit_web_context_set_automation_allowed)                              \
    X(webkit_web_context_register_uri_scheme)                                 \
    X(webkit_web_context_get_security_manager)                                \
    X(webkit_security_manager_register_uri_scheme_as_secure)                  \
    X(webkit_user_content_manager_new)                                        \
    X(webkit_user_content_manager_register_script_message_handler_with_reply) \
    X(webkit_user_script_new)                                                 \
    X(webkit_user_script_unref)                                               \
    X(webkit_user_content_manager_add_script)                                 \
    X(webkit_script_message_reply_ref)                                        \
    X(webkit_script_message_reply_unref)                                      \
    X(webkit_script_message_reply_return_value)                               \
    X(webkit_script_message_reply_return_error_message)                       \
    X(webkit_settings_new)                                                    \
    X(webkit_web_view_get_type)                                               \
    X(webkit_web_view_load_uri)                                               \
    X(webkit_navigation_policy_decision_get_navigation_action)                \
    X(webkit_navigation_action_get_request)                                   \
    X(webkit_uri_request_get_uri)                                             \
    X(webkit_policy_decision_use)                                             \
    X(webkit_policy_decision_ignore)                                          \
    X(webkit_permission_request_deny)                                         \
    X(webkit_uri_scheme_request_get_uri)                                      \
    X(webkit_uri_scheme_request_finish_with_response)                         \
    X(webkit_uri_scheme_response_new)                                         \
    X(webkit_uri_scheme_response_set_content_type)                            \
    X(webkit_uri_scheme_response_set_status)                                  \
    X(webkit_uri_scheme_response_set_http_headers)                            \
    X(jsc_value_to_string)                                                    \
    X(jsc_value_is_string)                                                    \
    X(jsc_value_new_string)                                                   \
    X(jsc_value_get_context)                                                  \
    X(soup_message_headers_new)                                               \
    X(soup_message_headers_append)

struct WebKitRuntime {
#define VORLANE_DECLARE_POINTER(name) decltype(&::name) name = nullptr;
    VORLANE_WEBKIT_FUNCTIONS(VORLANE_DECLARE_POINTER)
#undef VORLANE_DECLARE_POINTER

    std::string version;  // "2.50.6"
    std::string library_path;  // the file the system loader chose, when it loaded
    std::string missing_function;  // the first function the loaded library lacks, if any
};

// The runtime of this process: whole once load_webkit_runtime has succeeded;
// after a failure, what the load found.
const WebKitRuntime& webkit_runtime();

// Loads `library` and resolves the table into `runtime`. On failure the
// text is the loader's, or "<library> has no function <name>"; the library's
// file and the missing function then stay in `runtime`.
bool load_webkit_library(const char* library, WebKitRuntime& runtime, std::string& failure);

// Loads the runtime library and resolves the table. On failure the text is
// the loader's ("...: cannot open shared object file ..." or the missing
// function's name). Loading twice gives the first result.
bool load_webkit_runtime(std::string& failure);

}  // namespace app
