#pragma once
// Shared between the host's translation units; not for other layers.

#include "host/host.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace pemola::host::detail {

struct HostWindow {
    std::string label;
    GtkWidget* window = nullptr;
    GtkWidget* header = nullptr;
    WebKitWebView* view = nullptr;
    bool committed = false;   // the page's document exists: events can be delivered
};

HostWindow* find_window(const std::string& label);
WebKitWebContext* web_context();

// The script injected at document start into the app's own top-level pages.
std::string bridge_script(const std::string& label);

// app:// scheme: serves the embedded assets.
void register_app_scheme(WebKitWebContext* context);

// Test driver (only when PEMOLA_TEST_DRIVER names a socket path).
void start_test_driver();
bool test_driver_active();
void driver_note(const std::string& json_line);

std::string json_quote(std::string_view text);

} // namespace pemola::host::detail
