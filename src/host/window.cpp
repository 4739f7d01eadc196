// The windows: one GTK window with a header bar and one web view each, kept by label in the host's
// state from creation until GTK destroys it.
#include "host_internal.h"

#include "common/json_writer.h"

namespace pemola::host {

namespace {

using detail::guarded;
using detail::HostWindow;
using detail::state;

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

void note_window_event(const std::string& label, WindowEvent event)
{
    if (detail::test_driver_active()) {
        static constexpr const char* names[] = { "focused", "unfocused", "close-requested", "destroyed" };
        detail::driver_note(common::JsonWriter()
                                .begin_object()
                                .field("note", "window")
                                .field("label", label)
                                .field("event", names[static_cast<int>(event)])
                                .end_object()
                                .take());
    }
    if (state().window_events)
        state().window_events(label, event);
}

// How long a closing pop-out window gives its page's clean-up before it goes all the same (a page
// that does not answer).
constexpr guint page_clean_up_ms = 2000;

// The window of `label` goes, if it is still closing: the clean-up's answer and the time limit both
// call this, and the second finds it gone.
gboolean destroy_closing(gpointer data)
{
    std::unique_ptr<std::string> label(static_cast<std::string*>(data));
    guarded("close", [&] {
        if (auto* window = detail::find_window(*label); window && window->closing)
            gtk_widget_destroy(window->window);
    });
    return G_SOURCE_REMOVE;
}

void on_clean_up_done(GObject* view, GAsyncResult* result, gpointer data)
{
    GError* error = nullptr;
    if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error))
        g_object_unref(value);
    g_clear_error(&error);
    g_idle_add(destroy_closing, data);
}

// A pop-out page drops its subscriptions when it goes away (pagehide). What a page posts while its
// view is being destroyed never reaches the bridge, so the back end would go on feeding its
// symbols: the window hides, its page runs that clean-up while the bridge still hears it, and then
// the window goes. The page's own pagehide later finds the clean-up done.
constexpr const char* page_clean_up = "dispatchEvent(new PageTransitionEvent('pagehide', { persisted: false }))";

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data)
{
    auto* window = static_cast<HostWindow*>(data);
    if (window->closing)
        return TRUE;
    guarded("delete-event", [&] { note_window_event(window->label, WindowEvent::CloseRequested); });
    if (!window->label.starts_with("pop-"))
        return FALSE; // the close goes ahead
    window->closing = true;
    gtk_widget_hide(window->window);
    webkit_web_view_evaluate_javascript(
        window->view, page_clean_up, -1, nullptr, nullptr, nullptr, on_clean_up_done, new std::string(window->label));
    g_timeout_add(page_clean_up_ms, destroy_closing, new std::string(window->label));
    return TRUE;
}

void on_destroy(GtkWidget*, gpointer data)
{
    auto* window = static_cast<HostWindow*>(data);
    // No handler may reach the record once it is freed: the view and its content manager can
    // outlive the window by a turn of the loop.
    g_signal_handlers_disconnect_by_data(window->window, window);
    g_signal_handlers_disconnect_by_data(window->view, window);
    g_signal_handlers_disconnect_by_data(window->content, window);
    auto label = window->label;
    // The map owns the record; take it out before telling anyone, so the label is free again.
    auto node = state().windows.extract(label);
    guarded("destroy", [&] { note_window_event(label, WindowEvent::Destroyed); });
}

void on_active_changed(GObject* object, GParamSpec*, gpointer data)
{
    auto* window = static_cast<HostWindow*>(data);
    bool active = gtk_window_is_active(GTK_WINDOW(object));
    if (active)
        gtk_window_set_urgency_hint(GTK_WINDOW(object), FALSE);
    guarded("notify::is-active",
        [&] { note_window_event(window->label, active ? WindowEvent::Focused : WindowEvent::Unfocused); });
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data)
{
    auto* window = static_cast<HostWindow*>(data);
    if (event == WEBKIT_LOAD_STARTED)
        window->committed = false;
    if (event == WEBKIT_LOAD_COMMITTED)
        window->committed = true;
    if (event == WEBKIT_LOAD_FINISHED && detail::test_driver_active()) {
        guarded("load-changed", [&] {
            const char* uri = webkit_web_view_get_uri(view);
            detail::driver_note(common::JsonWriter()
                                    .begin_object()
                                    .field("note", "loaded")
                                    .field("label", window->label)
                                    .field("uri", uri ? uri : "")
                                    .end_object()
                                    .take());
        });
    }
}

// The web view's own menu offers Back, Forward, Stop and Reload, which have no place in this
// application (Reload would throw the page's state away). Text fields keep theirs (cut, copy,
// paste), and so does selected text (copy); the page shows its own menus where it has any.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult* hit, gpointer)
{
    bool editable = webkit_hit_test_result_context_is_editable(hit);
    bool selection = webkit_hit_test_result_context_is_selection(hit);
    return editable || selection ? FALSE : TRUE;
}

// With another window over part of this one, the pointer can leave the web view at a point that
// still lies inside it; the web view hands that point to the page as the pointer's last position,
// so the page never hears that the pointer left (a chart's crosshair stays drawn under the other
// window). Such a leave is moved just outside the view, as when the pointer crosses its edge.
gboolean on_leave(GtkWidget* view, GdkEventCrossing* event, gpointer)
{
    bool inside = event->x >= 0 && event->y >= 0 && event->x < gtk_widget_get_allocated_width(view) &&
        event->y < gtk_widget_get_allocated_height(view);
    if (inside && event->detail != GDK_NOTIFY_INFERIOR)
        event->x = -1;
    return FALSE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
{
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return FALSE;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string_view target = uri ? uri : "";
    // The app's own pages, and the empty documents a page may make for itself.
    if (is_app_uri(target) || target == "about:blank" || target == "about:srcdoc")
        return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

} // namespace

namespace detail {

HostWindow* find_window(const std::string& label)
{
    auto it = state().windows.find(label);
    return it == state().windows.end() ? nullptr : it->second.get();
}

// gtk_window_close() goes through GTK's event handling, which drops a close request to any window
// but the one a modal dialog (the folder dialog) is over while that dialog holds the input: the
// request would be lost. The delete event goes to the window's own handler instead, and the window
// goes unless the handler keeps it, as GTK does when no dialog is open.
bool close_window_now(const std::string& label)
{
    auto* window = find_window(label);
    if (!window)
        return false;
    GtkWidget* widget = GTK_WIDGET(g_object_ref(window->window));
    GdkEvent* event = gdk_event_new(GDK_DELETE);
    if (GdkWindow* surface = gtk_widget_get_window(widget))
        event->any.window = GDK_WINDOW(g_object_ref(surface));
    event->any.send_event = TRUE;
    gboolean kept = FALSE;
    g_signal_emit_by_name(widget, "delete-event", event, &kept);
    gdk_event_free(event);
    if (!kept)
        gtk_widget_destroy(widget);
    g_object_unref(widget);
    return true;
}

void install_caption_css()
{
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, caption_css, -1, nullptr);
    gtk_style_context_add_provider_for_screen(
        gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
}

} // namespace detail

std::expected<void, std::string> create_window(const WindowConfig& config)
{
    auto& s = state();
    if (s.windows.contains(config.label))
        return std::unexpected("a window labelled " + config.label + " already exists");

    auto window = std::make_unique<HostWindow>();
    window->label = config.label;
    window->content = webkit_user_content_manager_new();
    detail::attach_bridge(*window);

    window->view = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", detail::web_context(), "user-content-manager", window->content, nullptr));
    g_object_unref(window->content);
    WebKitSettings* settings = webkit_web_view_get_settings(window->view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    // The page draws on 2D canvases and needs no compositor; without a GPU driver (software GL) the
    // compositor's layers cost about 190 MB and their own rasterising, and with one it gains a
    // chart page nothing worth that.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, g_getenv("PEMOLA_CONSOLE") != nullptr);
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
    g_signal_connect(window->view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
    g_signal_connect(window->view, "leave-notify-event", G_CALLBACK(on_leave), nullptr);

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

} // namespace pemola::host
