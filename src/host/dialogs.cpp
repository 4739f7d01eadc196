/*
 * Shows a native folder chooser on the main thread and hands the chosen path, or nothing, to a
 * callback; open_uri only forwards to the platform layer. The callback is moved into a heap
 * std::function that the signal connection owns, and the connection's destroy notifier deletes it.
 * The response handler calls the callback and then drops the reference that creating the dialog
 * gave.
 */
#include "host_internal.h"

#include "platform/file_manager.h"

#include <functional>
#include <utility>

namespace pemola::host {

// Returns at once: `done` runs later, from the dialog's response handler.
void pick_folder(
    const std::string& parent_label, const std::string& title, std::function<void(std::optional<std::string>)> done)
{
    using Done = std::function<void(std::optional<std::string>)>;
    run_on_main([done = std::move(done), parent_label, title]() mutable {
        // When no window has this label, the dialog opens without a parent window.
        auto* parent = detail::find_window(parent_label);
        GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.c_str(),
            parent ? GTK_WINDOW(parent->window) : nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
        // A captureless lambda turned into a plain function pointer with +, as a GCallback must
        // be; its state arrives through `data`.
        g_signal_connect_data(
            dialog, "response", G_CALLBACK(+[](GtkNativeDialog* native, gint response, gpointer data) {
                std::optional<std::string> folder;
                if (response == GTK_RESPONSE_ACCEPT) {
                    // A null filename leaves `folder` empty, so the callback gets nothing even
                    // after an accept.
                    if (char* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(native))) {
                        folder = path;
                        g_free(path);
                    }
                }
                auto& answer = *static_cast<Done*>(data);
                // std::exchange moves the callback out before calling it, so the stored Done is
                // empty while it runs.
                detail::guarded("folder dialog", [&] { std::exchange(answer, nullptr)(std::move(folder)); });
                // Dropping the dialog's last reference finalizes it, which also runs the notifier
                // that deletes the Done.
                g_object_unref(native);
            }),
            new Done(std::move(done)), +[](gpointer data, GClosure*) { delete static_cast<Done*>(data); },
            GConnectFlags(0));
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    });
}

std::expected<void, std::string> open_uri(const std::string& uri) { return platform::open_uri(uri); }

} // namespace pemola::host
