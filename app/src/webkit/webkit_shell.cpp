/*
 * Hosts the page in one GTK window and carries its calls to commands and their answers back.
 * build() prepares the web context, message handler and settings and must succeed before run(),
 * whose first idle callback opens the window, runs the setup step and starts the calls held until
 * then. A message passes through on_message, dispatch and start to a pool thread; its result
 * returns through an idle callback to deliver. The shell's state, view and held calls are used on
 * the main thread, so they have no lock.
 */
#include "app/src/webkit/webkit_shell.hpp"

#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

#include "app/src/log/panic.hpp"
#include "app/src/webkit/ipc_bridge_script.hpp"
#include "app/src/webkit/task_pool.hpp"
#include "app/src/webkit/webkit_runtime.hpp"
#include "platform/src/folders.hpp"
#include "platform/src/secret.hpp"

namespace app {

namespace {

constexpr std::size_t BLOCKING_POOL_THREADS = 64;

std::size_t light_pool_threads()
{
    // hardware_concurrency may return 0 when the count is unknown. The lower bound turns 0 or 1
    // into 2 threads, while 8 stays 8.
    return std::max<std::size_t>(2, std::thread::hardware_concurrency());
}

// A page's call with the command found for it: what it needs to run and to
// be answered.
struct CommandCall {
    // A task on a pool thread uses this pointer later, so the entry must stay valid until the
    // command has run.
    const CommandEntry* entry = nullptr;
    std::shared_ptr<const PageMessage> message;  // `args` points into it
    std::string_view args;
    // on_message takes one reference to the reply and one to the context; deliver gives both back
    // once the page is answered.
    WebKitScriptMessageReply* reply = nullptr;
    JSCContext* js = nullptr;
};

// A page's call waiting for its answer, handed from a pool to the main loop.
struct PendingReply {
    WebKitScriptMessageReply* reply = nullptr;
    JSCContext* js = nullptr;
    // Holds the text of a successful answer or the error text; deliver chooses the kind of reply
    // by which one is present.
    CommandReply result;
};

bool on_our_origin(std::string_view uri)
{
    const std::string origin(ASSET_ORIGIN);
    // The slash matters: the origin alone and the origin followed by "/page" pass, but a longer
    // host that merely begins with the same characters, such as the origin followed by "x/page",
    // does not.
    return uri == origin || uri.starts_with(origin + "/");
}

}  // namespace

// GTK and WebKit callbacks receive the raw address of this object as their user data, so it must
// neither move nor be destroyed while the main loop runs. run_shell sees to that by holding it for
// the rest of the process.
class Shell {
public:
    Shell(const AppContext& context, CommandLookup commands, SetupStep setup, Automation automation)
        : m_context(context), m_commands(commands), m_setup(std::move(setup)), m_automation(automation),
          m_light("ipc-worker", light_pool_threads()), m_blocking("ipc-blocking", BLOCKING_POOL_THREADS)
    {
    }

    std::expected<void, std::string> build();
    [[noreturn]] void run();

private:
    static gboolean first_ready(gpointer self);
    static void serve(WebKitURISchemeRequest* request, gpointer self);
    static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                               gpointer self);
    static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer self);
    static gboolean deny_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer);
    static gboolean deliver(gpointer pending);
    static void end_process(GtkWidget*, gpointer);
    static void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
    static WebKitWebView* automation_view(WebKitAutomationSession*, gpointer self);

    void open_window();
    void set_icon(GtkWindow* window);
    void dispatch(const PageCall& call, std::shared_ptr<const PageMessage> message, WebKitScriptMessageReply* reply,
                  JSCContext* js);
    void start(const CommandCall& call);
    void start_held_calls();

    // Held by reference, so the caller's context must live as long as the shell.
    const AppContext& m_context;
    CommandLookup m_commands;
    SetupStep m_setup;
    Automation m_automation;
    // Null until open_window has made the view. It also serves as the mark that start-up has
    // begun, which keeps first_ready from running twice.
    WebKitWebView* m_view = nullptr;
    // Null until the setup step has returned; dispatch holds calls back as long as it is.
    std::shared_ptr<AppState> m_state;
    // Calls that came before the state, in their order; main thread only.
    std::vector<CommandCall> m_held;
    TaskPool m_light;
    TaskPool m_blocking;
    WebKitWebContext* m_web_context = nullptr;
    WebKitUserContentManager* m_content = nullptr;
    WebKitSettings* m_settings = nullptr;
};

std::expected<void, std::string> Shell::build()
{
    const WebKitRuntime& wk = webkit_runtime();
    // Unlike gtk_init, which ends the program when there is no display, this returns FALSE and
    // lets the caller report the failure.
    if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(std::string("cannot open the display"));

    // The web view keeps its profile in the local folder under the identifier.
    const auto local = platform::local_app_data_dir();
    if (!local) return std::unexpected(std::string("cannot name the web view's data folder (HOME is not set)"));
    const std::string data_dir = (*local / m_context.identifier).string();
    const std::string cache_dir = (*local / m_context.identifier / "cache").string();
    WebKitWebsiteDataManager* data = wk.webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
    m_web_context = wk.webkit_web_context_new_with_website_data_manager(data);
    // The context keeps its own reference to the data manager, so ours is released here.
    g_object_unref(data);
    // Set before a view exists, because the sandbox setting must be in place before the context
    // starts a web process.
    wk.webkit_web_context_set_sandbox_enabled(m_web_context, TRUE);
    if (m_automation == Automation::Allowed) {
        wk.webkit_web_context_set_automation_allowed(m_web_context, TRUE);
        g_signal_connect(m_web_context, "automation-started", G_CALLBACK(&Shell::automation_started), this);
    }

    const std::string scheme(ASSET_SCHEME);
    // The scheme is registered before open_window loads the first page through it. Marking it
    // secure, below, keeps the page from being treated as insecure content.
    wk.webkit_web_context_register_uri_scheme(m_web_context, scheme.c_str(), &Shell::serve, this, nullptr);
    wk.webkit_security_manager_register_uri_scheme_as_secure(
        wk.webkit_web_context_get_security_manager(m_web_context), scheme.c_str());

    m_content = wk.webkit_user_content_manager_new();
    const std::string handler(IPC_HANDLER_NAME);
    // The part after "::" limits the signal to this handler's name. It is connected before the
    // handler is registered, so no message can come in without a receiver.
    g_signal_connect(m_content, ("script-message-with-reply-received::" + handler).c_str(),
                     G_CALLBACK(&Shell::on_message), this);
    if (!wk.webkit_user_content_manager_register_script_message_handler_with_reply(m_content, handler.c_str(),
                                                                                     nullptr))
        return std::unexpected(std::string("cannot register the IPC message handler"));
    const std::string bridge(BRIDGE_SCRIPT);
    // Injected at document start, the bridge is in place before the page's own scripts run. It
    // goes into the top frame only, so embedded frames do not get it.
    WebKitUserScript* script =
        wk.webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    wk.webkit_user_content_manager_add_script(m_content, script);
    wk.webkit_user_script_unref(script);

    m_settings = wk.webkit_settings_new();
    // The list is variadic: it must end with nullptr, and each value must have its property's
    // type, hence TRUE or FALSE rather than a bool.
    g_object_set(m_settings, "enable-javascript", m_context.window.javascript ? TRUE : FALSE,
                 "enable-developer-extras", FALSE, "javascript-can-open-windows-automatically", FALSE,
                 "javascript-can-access-clipboard", FALSE, "allow-file-access-from-file-urls", FALSE,
                 "allow-universal-access-from-file-urls", FALSE, "enable-back-forward-navigation-gestures", FALSE,
                 nullptr);
    return {};
}

void Shell::run()
{
    // Queued before the loop starts, so the window and the setup step run inside a live main loop.
    g_idle_add(&Shell::first_ready, this);
    gtk_main();
    ::_exit(0);
}

gboolean Shell::first_ready(gpointer self)
{
    auto* shell = static_cast<Shell*>(self);
    if (shell->m_view) return G_SOURCE_REMOVE;  // a WebDriver session asked for the window first
    // first_ready is called from GLib's C code, which exceptions must not cross. Both handlers
    // therefore report the failure and end the process here.
    try {
        // The window comes first: it sets m_view, so if the setup step runs the main loop, another
        // entry into first_ready returns at once. Held calls start last because they need the
        // state.
        shell->open_window();
        shell->m_state = shell->m_setup();
        shell->start_held_calls();
    } catch (const std::exception& e) {
        report_panic(std::make_exception_ptr(Panic(std::string("Failed to setup app: error encountered during "
                                                               "setup hook: ") +
                                                       e.what(),
                                                   std::source_location::current())));
        ::_exit(PANIC_EXIT_CODE);
    } catch (...) {
        report_panic(std::current_exception());
        ::_exit(PANIC_EXIT_CODE);
    }
    return G_SOURCE_REMOVE;
}

void Shell::open_window()
{
    const WebKitRuntime& wk = webkit_runtime();
    const WindowSpec& spec = m_context.window;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_name(window, spec.label.c_str());
    gtk_window_set_title(GTK_WINDOW(window), spec.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), spec.width, spec.height);
    GdkGeometry hints{};
    hints.min_width = spec.min_width;
    hints.min_height = spec.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(GTK_WINDOW(window), spec.resizable ? TRUE : FALSE);
    if (spec.centered) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    g_signal_connect(window, "destroy", G_CALLBACK(&Shell::end_process), nullptr);
    set_icon(GTK_WINDOW(window));

    const gboolean automated = m_automation == Automation::Allowed ? TRUE : FALSE;
    // The view is made from its type because its context, content manager and settings can be
    // given only at construction. The automation flag must be set too, or a WebDriver session
    // could not use the view.
    GtkWidget* view = GTK_WIDGET(g_object_new(wk.webkit_web_view_get_type(), "web-context", m_web_context,
                                              "user-content-manager", m_content, "settings", m_settings,
                                              "is-controlled-by-automation", automated, nullptr));
    // A plain cast, because the usual WEBKIT_WEB_VIEW macro would call webkit_web_view_get_type
    // directly and tie the program to the library at link time.
    m_view = reinterpret_cast<WebKitWebView*>(view);
    g_signal_connect(view, "decide-policy", G_CALLBACK(&Shell::decide_policy), this);
    g_signal_connect(view, "permission-request", G_CALLBACK(&Shell::deny_permission), nullptr);
    gtk_container_add(GTK_CONTAINER(window), view);

    const std::string uri = std::string(ASSET_ORIGIN) + "/" + spec.page;
    // Loaded after the signals are connected, so the first navigation already goes through
    // decide_policy, which accepts it as our own origin.
    wk.webkit_web_view_load_uri(reinterpret_cast<WebKitWebView*>(view), uri.c_str());
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(view);
}

// The icon is the application's image drawn at 32 x 32 pixels; a window
// without it still works, so a failure leaves the system's default.
void Shell::set_icon(GtkWindow* window)
{
    constexpr int ICON_SIZE = 32;
    const auto image = asset_bytes(m_context.assets, m_context.icon_key);
    if (!image) return;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    // The size must be set before data is written. The image is scaled to exactly 32 x 32, so one
    // of 512 x 256 would lose its proportions.
    gdk_pixbuf_loader_set_size(loader, ICON_SIZE, ICON_SIZE);
    // Closing finishes the decoding, so the image counts as read only when both the write and the
    // close succeed.
    const bool read = gdk_pixbuf_loader_write(loader, image->data(), image->size(), nullptr) &&
                      gdk_pixbuf_loader_close(loader, nullptr);
    if (read) {
        // The pixbuf belongs to the loader; the window takes its own reference before the loader
        // is released.
        if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(window, icon);
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
}

// A WebDriver session drives the one window there is: every browsing
// context it asks for is the window's web view.
void Shell::automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self)
{
    g_signal_connect(session, "create-web-view", G_CALLBACK(&Shell::automation_view), self);
}

WebKitWebView* Shell::automation_view(WebKitAutomationSession*, gpointer self)
{
    auto* shell = static_cast<Shell*>(self);
    // A session may ask before the idle callback has run. The whole start-up then happens here,
    // setup step included, and the idle callback later finds m_view set and does nothing.
    if (!shell->m_view) first_ready(shell);
    return shell->m_view;
}

void Shell::end_process(GtkWidget*, gpointer)
{
    // Nothing runs at exit: every change was saved when it was made.
    ::_exit(0);
}

void Shell::serve(WebKitURISchemeRequest* request, gpointer self)
{
    const WebKitRuntime& wk = webkit_runtime();
    auto* shell = static_cast<Shell*>(self);
    const char* uri = wk.webkit_uri_scheme_request_get_uri(request);
    AssetResponse answer = serve_request(shell->m_context, uri ? uri : "");
    // g_bytes_new copies the body, so the stream stays readable after `answer` is gone. The stream
    // holds its own reference to the copy, which is why ours can be dropped at once.
    GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response =
        wk.webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body.size()));
    wk.webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
    wk.webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
    SoupMessageHeaders* headers = wk.soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (!answer.policy.empty())
        wk.soup_message_headers_append(headers, "Content-Security-Policy", answer.policy.c_str());
    // The response takes ownership of the headers, so they are not released below as the response
    // and the stream are.
    wk.webkit_uri_scheme_response_set_http_headers(response, headers);
    wk.webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

// Returning TRUE tells WebKit that the decision has been made here; FALSE leaves it to WebKit's
// default handling.
gboolean Shell::decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                              gpointer)
{
    const WebKitRuntime& wk = webkit_runtime();
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        auto* navigation = reinterpret_cast<WebKitNavigationPolicyDecision*>(decision);
        WebKitNavigationAction* action = wk.webkit_navigation_policy_decision_get_navigation_action(navigation);
        const char* uri = wk.webkit_uri_request_get_uri(wk.webkit_navigation_action_get_request(action));
        // Only addresses on our origin may replace the page; another address, or none, is ignored
        // and the current page stays. Ignoring new-window requests below keeps the shell to its
        // single window.
        if (uri && on_our_origin(uri)) wk.webkit_policy_decision_use(decision);
        else wk.webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: wk.webkit_policy_decision_ignore(decision); return TRUE;
    default: return FALSE;
    }
}

gboolean Shell::deny_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer)
{
    webkit_runtime().webkit_permission_request_deny(request);
    // TRUE marks the request as handled, so the default handler does not run.
    return TRUE;
}

gboolean Shell::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer self)
{
    const WebKitRuntime& wk = webkit_runtime();
    auto* shell = static_cast<Shell*>(self);
    // The text lives until the call has been answered: the arguments are
    // read from it where they are, and it is wiped when it is released.
    std::shared_ptr<const PageMessage> text;
    std::optional<PageCall> call;
    // A message that is not a string leaves `call` empty and gets the same error answer as text
    // that cannot be parsed.
    if (wk.jsc_value_is_string(message)) {
        // The string returned was allocated by GLib, so g_free is handed over with it to release
        // it.
        text = std::make_shared<const PageMessage>(wk.jsc_value_to_string(message), &g_free);
        call = read_page_call(text->text());
    }
    if (!call) {
        wk.webkit_script_message_reply_return_error_message(reply, "invalid IPC message");
        return TRUE;
    }
    auto* js = wk.jsc_value_get_context(message);
    // The answer usually comes after this callback has returned, so the reply and the borrowed
    // context each get a reference. Moving the shared pointer leaves the text where it is, so the
    // views inside `call` stay valid.
    shell->dispatch(*call, std::move(text), wk.webkit_script_message_reply_ref(reply),
                    static_cast<JSCContext*>(g_object_ref(js)));
    return TRUE;
}

void Shell::dispatch(const PageCall& call, std::shared_ptr<const PageMessage> message,
                     WebKitScriptMessageReply* reply, JSCContext* js)
{
    const CommandEntry* entry = m_commands(call.name);
    if (!entry) {
        // This already runs on the main thread, so deliver is called directly instead of through
        // an idle callback; it also frees `pending`.
        auto* pending = new PendingReply{reply, js, std::unexpected(command_not_found_text(call.name))};
        deliver(pending);
        return;
    }
    CommandCall command{entry, std::move(message), call.args, reply, js};
    // The page is loading while the setup step runs, and a step that shows a
    // message box (the local chain's refusal of another network) runs the
    // main loop meanwhile: a call that comes then waits for the state, and
    // runs only once it is there. Should the step end the process, it never
    // runs.
    if (!m_state) {
        m_held.push_back(std::move(command));
        return;
    }
    start(command);
}

void Shell::start_held_calls()
{
    // If the setup step returned no state, the calls stay held.
    if (!m_state) return;
    std::vector<CommandCall> held = std::move(m_held);
    m_held.clear();
    // Calls are posted in the order they came, but several pool threads may finish them in another
    // order.
    for (const CommandCall& call : held) start(call);
}

void Shell::start(const CommandCall& call)
{
    // The task carries its own share of the state and of the message; the latter keeps alive the
    // text that `args` points into.
    auto state = m_state;
    const bool blocking = call.entry->place == CommandPlace::Blocking;
    auto task = [entry = call.entry, state, message = call.message, args = call.args, reply = call.reply,
                 js = call.js, blocking] {
        // The result starts out as the internal error, so a blocking command that throws is still
        // answered, with that text. A returned result replaces it.
        auto* pending = new PendingReply{reply, js, std::unexpected(std::string(INTERNAL_ERROR_TEXT))};
        try {
            pending->result = entry->run(state, args);
        } catch (...) {
            report_panic(std::current_exception());
            if (!blocking) {
                // A command that fails in its own task leaves the page's call
                // unanswered; the page gives up after its own time-out.
                delete pending;
                return;
            }
        }
        // g_idle_add may be called from any thread; it moves the answer to the main loop, where
        // the WebKit objects are used.
        g_idle_add(&Shell::deliver, pending);
    };
    (blocking ? m_blocking : m_light).post(std::move(task));
}

gboolean Shell::deliver(gpointer data)
{
    const WebKitRuntime& wk = webkit_runtime();
    auto* pending = static_cast<PendingReply*>(data);
    if (pending->result) {
        // The value has to be created in the page's own script context, which is why the call
        // carried it along.
        JSCValue* value = wk.jsc_value_new_string(pending->js, pending->result->c_str());
        wk.webkit_script_message_reply_return_value(pending->reply, value);
        g_object_unref(value);
    } else {
        wk.webkit_script_message_reply_return_error_message(pending->reply, pending->result.error().c_str());
    }
    // These references are released only after the reply has been sent, since both objects are
    // used above.
    wk.webkit_script_message_reply_unref(pending->reply);
    g_object_unref(pending->js);
    // A reply may carry the recovery phrase (the phrase page's words).
    platform::wipe(pending->result ? *pending->result : pending->result.error());
    delete pending;
    return G_SOURCE_REMOVE;
}

std::expected<std::shared_ptr<Shell>, std::string> build_shell(const AppContext& context, CommandLookup commands,
                                                               SetupStep setup, Automation automation)
{
    auto shell = std::make_shared<Shell>(context, commands, std::move(setup), automation);
    // No task has been posted at this point, so no pool thread refers to a shell that is discarded
    // on failure.
    if (auto built = shell->build(); !built) return std::unexpected(built.error());
    return shell;
}

void run_shell(std::shared_ptr<Shell> shell)
{
    // The static owner keeps the callbacks' raw pointer valid while the loop runs. The process
    // leaves through _exit, which skips static destructors, so the pools are not destroyed under
    // their detached threads.
    static std::shared_ptr<Shell> running;  // lives until the process ends
    running = std::move(shell);
    running->run();
}

}  // namespace app
