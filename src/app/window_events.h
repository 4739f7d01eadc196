#pragma once
// Window events: caption colours follow focus; the main window's close ends the application and
// takes every pop-out window with it.

#include "host/host.h"

#include <functional>
#include <string>

namespace pemola::app {

// What the handler needs of the host, so tests can drive it without windows.
struct WindowOps {
    std::function<void(const std::string& label, host::Caption caption)> set_caption_colors;
    std::function<std::vector<std::string>()> window_labels;
    std::function<bool(const std::string& label)> destroy_window;
    std::function<void(int code)> exit;
    std::function<void()> set_exiting;
};

void handle_window_event(const WindowOps& ops, const std::string& label, host::WindowEvent event);

} // namespace pemola::app
