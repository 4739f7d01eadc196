#include "host_internal.h"

#include "host/embedded_assets.h"
#include "platform/own_environment.h"
#include "platform/spawn.h"

#include <glib-unix.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace pemola::host {

namespace {

using detail::state;

// The folder start-up named; GLib's user data folder for a program that named none.
std::string local_data_dir()
{
    auto& s = state();
    if (!s.data_folder.empty())
        return s.data_folder;
    return std::string(g_get_user_data_dir()) + "/" + s.config.identifier;
}

void set_default_icon()
{
    auto png = asset_bytes(window_icon_assets(), "/128x128.png");
    if (!png)
        return;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader)
        return;
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png->data()), png->size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader))
            gtk_window_set_default_icon(icon);
    }
    g_object_unref(loader);
}

// The page's script engine collects young objects often and the whole heap only when it expects a
// full collection to end before the next frame is due. With four live charts frames leave little
// room, and once a full collection no longer fits in one the engine stops doing them: whatever a
// young collection finds still in use (a history being replaced, a frame's work in flight) then
// stays for good, and the web process grows by about 2 MB a minute for as long as the charts run.
// Every collection a full one keeps the heap at what the page really holds (about 30 MB, marked
// mostly concurrently, a few milliseconds of pause each, about three times a second with four live
// charts). The web process inherits this environment; a value set by whoever started the
// application is kept.
void prefer_full_collections() { platform::set_own_variable("JSC_useGenerationalGC", "0", platform::WhenSet::Keep); }

// Which display could not be opened, or that none was named.
std::string display_failure()
{
    const char* display = g_getenv("DISPLAY");
    if (display == nullptr || *display == '\0')
        return "no display: DISPLAY is not set";
    return std::string("cannot open the display \"") + display + "\"";
}

gboolean start_up(gpointer)
{
    auto& s = state();
    std::expected<void, std::string> ready;
    try {
        if (s.setup)
            ready = s.setup();
    } catch (const std::exception& e) {
        ready = std::unexpected(e.what());
    }
    if (!ready) {
        common::log_text("Failed to setup app: " + ready.error());
        _exit(101);
    }
    if (detail::test_driver_active())
        detail::driver_note(R"({"note":"ready"})");
    detail::guarded("ready", [&] {
        if (s.run_events)
            s.run_events(RunEvent::Ready);
    });
    return G_SOURCE_REMOVE;
}

// SIGTERM and SIGINT (a session logout, kill, Ctrl+C) end the application as closing the main
// window does: pop-outs closed, exit code 0; also while the folder dialog is open.
gboolean on_end_signal(gpointer)
{
    detail::guarded("end signal", [] {
        if (!detail::close_window_now("main"))
            host::exit(0);
    });
    return G_SOURCE_CONTINUE;
}

} // namespace

namespace detail {

State& state()
{
    static State s;
    return s;
}

WebKitWebContext* web_context()
{
    auto& s = state();
    if (s.context)
        return s.context;
    // One persistent context for every window, so local storage survives restarts and a write in
    // one window reaches the others as a storage event. Made on first use: the data folders must
    // not exist before start-up has had its chance to carry the old ones over.
    std::string base = local_data_dir() + "/webview";
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", base.c_str(), "base-cache-directory", (base + "/cache").c_str(), nullptr);
    s.context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    webkit_web_context_set_cache_model(s.context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    register_app_scheme(s.context);
    return s.context;
}

std::optional<std::string> serve_owner_socket(const std::string& path, GCallback on_incoming)
{
    ::unlink(path.c_str());
    GSocketService* service = g_socket_service_new();
    GSocketAddress* address = g_unix_socket_address_new(path.c_str());
    GError* error = nullptr;
    // Made owner-only from the start: a mode set after binding leaves a moment open to others.
    mode_t old_mask = ::umask(0177);
    bool listening = g_socket_listener_add_address(
        G_SOCKET_LISTENER(service), address, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &error);
    ::umask(old_mask);
    g_object_unref(address);
    if (!listening) {
        std::string text = error ? error->message : "cannot listen";
        g_clear_error(&error);
        g_object_unref(service);
        return text;
    }
    g_signal_connect(service, "incoming", on_incoming, nullptr);
    g_socket_service_start(service);
    return std::nullopt;
}

} // namespace detail

void set_config(AppConfig config) { state().config = std::move(config); }
void set_data_folder(std::string folder) { state().data_folder = std::move(folder); }
const AppConfig& config() { return state().config; }
void set_setup_hook(SetupHook hook) { state().setup = std::move(hook); }
void set_invoke_handler(InvokeHandler handler) { state().invoke = std::move(handler); }
void set_window_event_handler(WindowEventHandler handler) { state().window_events = std::move(handler); }

std::expected<void, std::string> init()
{
    prefer_full_collections();
    GError* error = nullptr;
    if (!gtk_init_with_args(nullptr, nullptr, nullptr, nullptr, nullptr, &error)) {
        std::string text = error ? error->message : "";
        if (error)
            g_error_free(error);
        // GTK names the display only when one was given on the command line, which never happens
        // here: its text then ends in "display: " and leaves out which display failed.
        if (text.empty() || text.ends_with(": "))
            text = display_failure();
        return std::unexpected(text);
    }
    g_set_prgname("pemola-chart");
    g_set_application_name(state().config.product_name.c_str());
    detail::install_caption_css();
    set_default_icon();
    std::array<char, 4096> executable {};
    ssize_t length = ::readlink("/proc/self/exe", executable.data(), executable.size() - 1);
    if (length > 0)
        state().executable.assign(executable.data(), static_cast<std::size_t>(length));
    detail::start_test_driver();
    return {};
}

void run(RunEventHandler on_run_event)
{
    auto& s = state();
    s.run_events = std::move(on_run_event);
    g_idle_add_full(G_PRIORITY_HIGH, start_up, nullptr, nullptr);
    g_unix_signal_add(SIGTERM, on_end_signal, nullptr);
    g_unix_signal_add(SIGINT, on_end_signal, nullptr);
    gtk_main();
    if (s.run_events)
        s.run_events(RunEvent::Exit);
    clean_up_before_exit();
    // A failed start of the new process ends this one all the same; nothing is left to report to.
    if (s.restart_with)
        (void)platform::start_program(s.executable, *s.restart_with);
    // No static destructor may race a worker thread that is still running.
    _exit(s.exit_code);
}

void clean_up_before_exit()
{
    std::fflush(stdout);
    std::fflush(stderr);
    // The socket that later starts knock at goes with this copy (before a restarted copy makes its
    // own), so the data folder keeps nothing that copying or backing it up would trip over. Set once
    // at start-up, before any command can ask for this; while this copy holds the folder's lock no
    // other copy can have made a socket of its own there.
    auto const& socket = state().show_socket;
    if (!socket.empty())
        ::unlink(socket.c_str());
}

void exit(int code)
{
    run_on_main([code] {
        auto& s = state();
        if (s.quitting)
            return;
        s.quitting = true;
        s.exit_code = code;
        if (s.run_events)
            s.run_events(RunEvent::ExitRequested);
        if (gtk_main_level() > 0)
            gtk_main_quit();
        else
            _exit(code);
    });
}

void restart(std::vector<std::string> arguments)
{
    run_on_main([arguments = std::move(arguments)] { state().restart_with = arguments; });
    exit(0);
    // The event loop ends the process; this thread never goes on.
    for (;;)
        ::pause();
}

void run_on_main(std::function<void()> work)
{
    // The loop's own thread runs the work at once. Every other thread queues it for the loop, even
    // where g_main_context_invoke_full would run it at once: that function runs it on any thread
    // that can take the main context, and every thread can while no loop runs, so a reply that
    // came after the loop had ended reached WebKit from a worker while the process was ending.
    if (g_main_context_is_owner(g_main_context_default())) {
        detail::guarded("run_on_main", [&work] { work(); });
        return;
    }
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            detail::guarded("run_on_main", [data] { (*static_cast<std::function<void()>*>(data))(); });
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(work)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source, nullptr);
    g_source_unref(source);
}

} // namespace pemola::host
