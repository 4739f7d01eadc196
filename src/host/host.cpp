#include "host_internal.h"

#include "common/log.h"
#include "host/embedded_assets.h"
#include "platform/spawn.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unistd.h>

namespace pemola::host {

namespace {

using detail::HostWindow;

struct State {
    AppConfig config;
    SetupHook setup;
    InvokeHandler invoke;
    WindowEventHandler window_events;
    RunEventHandler run_events;
    WebKitWebContext* context = nullptr;
    GtkCssProvider* caption_css = nullptr;
    std::map<std::string, std::unique_ptr<HostWindow>> windows;
    int exit_code = 0;
    bool quitting = false;
    std::string executable;                                // recorded at start, for a restart
    std::optional<std::vector<std::string>> restart_with;  // the arguments of the new process

    std::mutex events_mutex;
    std::string events;          // "[name,payload]" items joined by commas
    bool flush_scheduled = false;
};

State& state()
{
    static State s;
    return s;
}

// Caption colours: focused and unfocused, set through style classes on the header bar.
constexpr const char* caption_css = R"CSS(
headerbar.pemola-caption, headerbar.pemola-caption:backdrop {
  background-image: none; background-color: #E8590C; border-color: #E8590C; box-shadow: none;
  color: #FFFFFF;
}
headerbar.pemola-caption.pemola-unfocused, headerbar.pemola-caption.pemola-unfocused:backdrop {
  background-color: #6B3414; border-color: #6B3414; color: #F3D9C8;
}
headerbar.pemola-caption .title, headerbar.pemola-caption button { color: inherit; }
)CSS";

std::string local_data_dir()
{
    return std::string(g_get_user_data_dir()) + "/" + state().config.identifier;
}

void note_window_event(const std::string& label, WindowEvent event)
{
    if (detail::test_driver_active()) {
        static constexpr const char* names[] = { "focused", "unfocused", "close-requested", "destroyed" };
        detail::driver_note(R"({"note":"window","label":)" + detail::json_quote(label) +
                            R"(,"event":")" + names[static_cast<int>(event)] + "\"}");
    }
    if (state().window_events)
        state().window_events(label, event);
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data)
{
    auto label = static_cast<HostWindow*>(data)->label;
    note_window_event(label, WindowEvent::CloseRequested);
    return FALSE; // the close goes ahead
}

void on_destroy(GtkWidget*, gpointer data)
{
    auto label = static_cast<HostWindow*>(data)->label;
    // The map owns the record; take it out before telling anyone, so the label is free again.
    auto node = state().windows.extract(label);
    note_window_event(label, WindowEvent::Destroyed);
}

void on_active_changed(GObject* object, GParamSpec*, gpointer data)
{
    auto* window = static_cast<HostWindow*>(data);
    bool active = gtk_window_is_active(GTK_WINDOW(object));
    if (active)
        gtk_window_set_urgency_hint(GTK_WINDOW(object), FALSE);
    note_window_event(window->label, active ? WindowEvent::Focused : WindowEvent::Unfocused);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data)
{
    auto* window = static_cast<HostWindow*>(data);
    if (event == WEBKIT_LOAD_STARTED)
        window->committed = false;
    if (event == WEBKIT_LOAD_COMMITTED)
        window->committed = true;
    if (event == WEBKIT_LOAD_FINISHED && detail::test_driver_active()) {
        const char* uri = webkit_web_view_get_uri(view);
        detail::driver_note(R"({"note":"loaded","label":)" + detail::json_quote(window->label) +
                            R"(,"uri":)" + detail::json_quote(uri ? uri : "") + "}");
    }
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer)
{
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return FALSE;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string_view target = uri ? uri : "";
    // The app's own pages, and the empty documents a page may make for itself.
    if (is_app_uri(target) || target == "about:blank" || target == "about:srcdoc")
        return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// Commands the host answers itself: the version and the window facility.
bool host_command(HostWindow& caller, const std::string& command, const std::optional<std::string>& args_json,
                  Reply& reply)
{
    if (!command.starts_with("plugin:"))
        return false;
    if (caller.label != "main" && !caller.label.starts_with("pop-")) {
        reply.error(command + " not allowed");
        return true;
    }
    nlohmann::json args = nlohmann::json::object();
    if (args_json) {
        args = nlohmann::json::parse(*args_json, nullptr, false);
        if (!args.is_object()) {
            reply.error("invalid arguments for " + command);
            return true;
        }
    }
    auto text = [&](const char* key) {
        auto it = args.find(key);
        return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    auto number = [&](const char* key) -> std::optional<int> {
        auto it = args.find(key);
        if (it == args.end() || !it->is_number())
            return std::nullopt;
        double value = it->get<double>();
        if (!(value > -100000 && value < 100000))
            return std::nullopt;
        return static_cast<int>(value);
    };

    if (command == "plugin:app|version") {
        reply.ok(detail::json_quote(state().config.version));
    } else if (command == "plugin:window|create") {
        WindowConfig config;
        config.label = text("label");
        std::string url = text("url");
        while (url.starts_with("/"))
            url.erase(0, 1);
        if (!config.label.starts_with("pop-")) {
            reply.error("a new window's label must begin with \"pop-\"");
            return true;
        }
        // Only pages of our own: a relative reference without a scheme or an authority.
        if (url.empty() || url.find(':') != std::string::npos || url.find('\\') != std::string::npos) {
            reply.error("a new window must show the app's own page");
            return true;
        }
        config.url = url;
        config.title = text("title");
        config.width = number("width").value_or(800);
        config.height = number("height").value_or(600);
        config.min_width = number("minWidth").value_or(0);
        config.min_height = number("minHeight").value_or(0);
        bool center = args.value("center", false);
        if (!center && number("x") && number("y")) {
            config.x = number("x");
            config.y = number("y");
        }
        auto made = create_window(config);
        if (made)
            reply.ok("null");
        else
            reply.error(made.error());
    } else if (command == "plugin:window|set_title") {
        gtk_window_set_title(GTK_WINDOW(caller.window), text("title").c_str());
        reply.ok("null");
    } else if (command == "plugin:window|close") {
        reply.ok("null");
        close_window(caller.label);
    } else if (command == "plugin:window|request_attention") {
        gtk_window_set_urgency_hint(GTK_WINDOW(caller.window), TRUE);
        reply.ok("null");
    } else {
        reply.error("Command " + command + " not found");
    }
    return true;
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* js_reply,
                           gpointer data)
{
    auto* caller = static_cast<HostWindow*>(data);
    const char* uri = webkit_web_view_get_uri(caller->view);
    if (!uri || !is_app_uri(uri)) {
        // Not one of our pages: no command reaches the application.
        webkit_script_message_reply_return_error_message(js_reply, "not allowed");
        return TRUE;
    }
    if (!jsc_value_is_array(message)) {
        webkit_script_message_reply_return_error_message(js_reply, "malformed call");
        return TRUE;
    }
    JSCValue* name_value = jsc_value_object_get_property_at_index(message, 0);
    JSCValue* args_value = jsc_value_object_get_property_at_index(message, 1);
    char* name = jsc_value_to_string(name_value);
    std::string command = name ? name : "";
    g_free(name);
    std::optional<std::string> args_json;
    if (jsc_value_is_string(args_value)) {
        char* args = jsc_value_to_string(args_value);
        args_json = args ? args : "";
        g_free(args);
    }
    g_object_unref(name_value);
    g_object_unref(args_value);

    if (detail::test_driver_active()) {
        detail::driver_note(R"({"note":"invoke","label":)" + detail::json_quote(caller->label) +
                            R"(,"command":)" + detail::json_quote(command) +
                            R"(,"args":)" + (args_json ? *args_json : std::string("null")) + "}");
    }

    // The answer may come from any thread; it is handed back to the main thread to reach the page.
    JSCContext* js_context = jsc_value_get_context(message);
    g_object_ref(js_context);
    webkit_script_message_reply_ref(js_reply);
    std::string label = caller->label;
    Reply reply([js_reply, js_context, label, command](bool ok, std::string body) {
        run_on_main([=, body = std::move(body)] {
            if (detail::test_driver_active()) {
                detail::driver_note(R"({"note":"reply","label":)" + detail::json_quote(label) +
                                    R"(,"command":)" + detail::json_quote(command) +
                                    R"(,"ok":)" + (ok ? "true" : "false") +
                                    R"(,"body":)" + detail::json_quote(body) + "}");
            }
            std::string tagged = (ok ? "1" : "0") + body;
            JSCValue* value = jsc_value_new_string(js_context, tagged.c_str());
            webkit_script_message_reply_return_value(js_reply, value);
            g_object_unref(value);
            webkit_script_message_reply_unref(js_reply);
            g_object_unref(js_context);
        });
    });

    if (host_command(*caller, command, args_json, reply))
        return TRUE;
    Invocation call { command, std::move(args_json), caller->label, reply };
    bool handled = false;
    try {
        handled = state().invoke && state().invoke(call);
    } catch (const std::exception& error) {
        reply.error(error.what());
        return TRUE;
    }
    if (!handled)
        reply.error("Command " + command + " not found");
    return TRUE;
}

gboolean flush_events(gpointer)
{
    std::string batch;
    {
        std::lock_guard lock(state().events_mutex);
        batch.swap(state().events);
        state().flush_scheduled = false;
    }
    if (batch.empty())
        return G_SOURCE_REMOVE;
    std::string script = "window.__pemolaEvents&&window.__pemolaEvents([" + batch + "]);";
    for (auto& [label, window] : state().windows) {
        if (window->committed)
            webkit_web_view_evaluate_javascript(window->view, script.data(), static_cast<gssize>(script.size()),
                                                nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    return G_SOURCE_REMOVE;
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

gboolean start_up(gpointer)
{
    auto& s = state();
    if (s.setup) {
        auto ready = s.setup();
        if (!ready) {
            common::log_text("Failed to setup app: " + ready.error());
            _exit(101);
        }
    }
    if (detail::test_driver_active())
        detail::driver_note(R"({"note":"ready"})");
    if (s.run_events)
        s.run_events(RunEvent::Ready);
    return G_SOURCE_REMOVE;
}

} // namespace

namespace detail {

HostWindow* find_window(const std::string& label)
{
    auto it = state().windows.find(label);
    return it == state().windows.end() ? nullptr : it->second.get();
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

std::string json_quote(std::string_view text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

} // namespace detail

void set_config(AppConfig config) { state().config = std::move(config); }
const AppConfig& config() { return state().config; }
void set_setup_hook(SetupHook hook) { state().setup = std::move(hook); }
void set_invoke_handler(InvokeHandler handler) { state().invoke = std::move(handler); }
void set_window_event_handler(WindowEventHandler handler) { state().window_events = std::move(handler); }

std::expected<void, std::string> init()
{
    GError* error = nullptr;
    if (!gtk_init_with_args(nullptr, nullptr, nullptr, nullptr, nullptr, &error)) {
        std::string text = error ? error->message : "cannot open the display";
        if (error)
            g_error_free(error);
        return std::unexpected(text);
    }
    g_set_prgname("pemola-chart");
    g_set_application_name(state().config.product_name.c_str());
    state().caption_css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(state().caption_css, caption_css, -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(),
                                              GTK_STYLE_PROVIDER(state().caption_css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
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
    gtk_main();
    if (s.run_events)
        s.run_events(RunEvent::Exit);
    std::fflush(stdout);
    std::fflush(stderr);
    // A failed start of the new process ends this one all the same; nothing is left to report to.
    if (s.restart_with)
        (void)platform::start_program(s.executable, *s.restart_with);
    // No static destructor may race a worker thread that is still running.
    _exit(s.exit_code);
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
    auto* boxed = new std::function<void()>(std::move(work));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

std::expected<void, std::string> create_window(const WindowConfig& config)
{
    auto& s = state();
    if (s.windows.contains(config.label))
        return std::unexpected("a window labelled " + config.label + " already exists");

    auto window = std::make_unique<HostWindow>();
    window->label = config.label;

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "pemola", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::pemola", G_CALLBACK(on_script_message),
                     window.get());
    std::string source = detail::bridge_script(config.label);
    std::string allowed_pattern = std::string(app_origin) + "/*";
    const char* allow[] = { allowed_pattern.c_str(), nullptr };
    WebKitUserScript* script = webkit_user_script_new(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        allow, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);

    window->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", detail::web_context(),
                                                "user-content-manager", content, nullptr));
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(window->view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings,
                                                                g_getenv("PEMOLA_CONSOLE") != nullptr);
    GdkRGBA background;
    if (gdk_rgba_parse(&background, config.background.c_str()))
        webkit_web_view_set_background_color(window->view, &background);
    if (config.min_width > 0 || config.min_height > 0)
        gtk_widget_set_size_request(GTK_WIDGET(window->view), config.min_width, config.min_height);

    window->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* gtk_window = GTK_WINDOW(window->window);
    window->header = gtk_header_bar_new();
    gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(window->header), TRUE);
    gtk_style_context_add_class(gtk_widget_get_style_context(window->header), "pemola-caption");
    gtk_window_set_titlebar(gtk_window, window->header);
    gtk_window_set_title(gtk_window, config.title.c_str());
    gtk_window_set_default_size(gtk_window, config.width, config.height);
    if (config.x && config.y)
        gtk_window_move(gtk_window, *config.x, *config.y);
    else
        gtk_window_set_position(gtk_window, GTK_WIN_POS_CENTER);
    gtk_container_add(GTK_CONTAINER(window->window), GTK_WIDGET(window->view));
    if (config.maximized)
        gtk_window_maximize(gtk_window);

    g_signal_connect(window->window, "delete-event", G_CALLBACK(on_delete), window.get());
    g_signal_connect(window->window, "destroy", G_CALLBACK(on_destroy), window.get());
    g_signal_connect(window->window, "notify::is-active", G_CALLBACK(on_active_changed), window.get());
    g_signal_connect(window->view, "load-changed", G_CALLBACK(on_load_changed), window.get());
    g_signal_connect(window->view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);

    std::string uri = std::string(app_origin) + "/" + config.url;
    HostWindow* raw = window.get();
    s.windows.emplace(config.label, std::move(window));
    webkit_web_view_load_uri(raw->view, uri.c_str());
    gtk_widget_show_all(raw->window);
    return {};
}

std::vector<std::string> window_labels()
{
    std::vector<std::string> labels;
    for (auto& [label, window] : state().windows)
        labels.push_back(label);
    return labels;
}

bool destroy_window(const std::string& label)
{
    auto* window = detail::find_window(label);
    if (!window)
        return false;
    gtk_widget_destroy(window->window);
    return true;
}

bool close_window(const std::string& label)
{
    auto* window = detail::find_window(label);
    if (!window)
        return false;
    gtk_window_close(GTK_WINDOW(window->window));
    return true;
}

void set_caption_colors(const std::string& label, Caption caption)
{
    auto* window = detail::find_window(label);
    if (!window || !window->header)
        return;
    GtkStyleContext* style = gtk_widget_get_style_context(window->header);
    if (caption == Caption::Focused)
        gtk_style_context_remove_class(style, "pemola-unfocused");
    else
        gtk_style_context_add_class(style, "pemola-unfocused");
}

void emit(std::string_view event, std::string payload_json)
{
    auto& s = state();
    bool schedule = false;
    {
        std::lock_guard lock(s.events_mutex);
        if (!s.events.empty())
            s.events += ',';
        s.events += '[';
        s.events += detail::json_quote(event);
        s.events += ',';
        s.events += payload_json;
        s.events += ']';
        if (!s.flush_scheduled) {
            s.flush_scheduled = true;
            schedule = true;
        }
    }
    if (schedule)
        g_idle_add_full(G_PRIORITY_DEFAULT, flush_events, nullptr, nullptr);
}

} // namespace pemola::host
