#pragma once
// Shared between the host's translation units; not for other layers.

#include "common/log.h"
#include "host/host.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pemola::host::detail {

struct HostWindow {
    std::string label;
    GtkWidget* window = nullptr;
    GtkWidget* header = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr; // owned by the view
    bool committed = false;                      // the page's document exists: events can be delivered
    bool closing = false;                        // a pop-out window waiting for its page's clean-up
    std::string bridge_token;                    // carried by every call of the window's top frame
};

struct State {
    AppConfig config;
    std::string data_folder; // empty until start-up sets it
    SetupHook setup;
    InvokeHandler invoke;
    WindowEventHandler window_events;
    RunEventHandler run_events;
    WebKitWebContext* context = nullptr;
    std::map<std::string, std::unique_ptr<HostWindow>> windows;
    int exit_code = 0;
    bool quitting = false;
    std::string executable;                               // recorded at start, for a restart
    std::optional<std::vector<std::string>> restart_with; // the arguments of the new process
    std::string show_socket;                              // where later starts reach this copy; removed when it ends
};

State& state();
HostWindow* find_window(const std::string& label);
WebKitWebContext* web_context();

// Closes the window of `label` as its close button does, also while a modal dialog holds the input;
// false when there is no such window.
bool close_window_now(const std::string& label);

// Caption colours as style classes on the header bars; once, at start.
void install_caption_css();

// The script injected at document start into the app's own top-level pages.
// The bridge injected into the top frame of a window: window.pemola, whose calls carry `token`.
std::string bridge_script(const std::string& label, const std::string& token);

// The bridge: the script injected at document start into the app's own top-level pages, and the
// message handler that takes the page's command calls, both attached to `window`'s content manager.
void attach_bridge(HostWindow& window);

// Answers `command` when it is one of the window facility's ("plugin:..."); false otherwise.
bool window_command(
    HostWindow& caller, const std::string& command, const std::optional<std::string>& args_json, Reply& reply);

// app:// scheme: serves the embedded assets.
void register_app_scheme(WebKitWebContext* context);

// A socket at `path` (replacing a file left there) that only this user may connect to, its
// connections handed to `on_incoming` (the "incoming" handler of a GSocketService) from the event
// loop until the process ends. The error text when it cannot listen.
std::optional<std::string> serve_owner_socket(const std::string& path, GCallback on_incoming);

// Test driver (only when PEMOLA_TEST_DRIVER names a socket path).
void start_test_driver();
bool test_driver_active();
void driver_note(const std::string& json_line);

// Runs `body` at a C callback boundary: nothing thrown may unwind into GTK or WebKit, so a throw
// is logged and the callback returns as if the body had done nothing.
template <class Body> void guarded(const char* callback, Body&& body) noexcept
{
    try {
        body();
    } catch (const std::exception& e) {
        common::log("host", std::string(callback) + ": " + e.what());
    } catch (...) {
        common::log("host", std::string(callback) + ": an unknown exception");
    }
}

} // namespace pemola::host::detail
