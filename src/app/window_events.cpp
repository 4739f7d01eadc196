/*
 * Routes a window event through WindowOps. A focus change recolours that window's caption. Only
 * the main window's close request or destruction marks the application as exiting.
 */
#include "app/window_events.h"

#include "app/config.h"

namespace pemola::app {

void handle_window_event(const WindowOps& ops, const std::string& label, host::WindowEvent event)
{
    using host::WindowEvent;
    switch (event) {
    case WindowEvent::Focused:
    case WindowEvent::Unfocused:
        ops.set_caption_colors(
            label, event == WindowEvent::Focused ? host::Caption::Focused : host::Caption::Unfocused);
        return;
    case WindowEvent::CloseRequested:
        // A pop-out's own close request is ignored here.
        if (label != main_label)
            return;
        ops.set_exiting();
        // Pop-out windows are destroyed outright, without a close request of their own.
        for (const auto& other : ops.window_labels()) {
            if (other != main_label)
                ops.destroy_window(other);
        }
        return;
    case WindowEvent::Destroyed:
        if (label != main_label)
            return;
        ops.set_exiting();
        // Destruction of the main window ends the process with code 0.
        ops.exit(0);
        return;
    }
}

} // namespace pemola::app
