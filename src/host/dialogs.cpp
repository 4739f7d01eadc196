#include "host_internal.h"

#include <future>

namespace pemola::host {

std::optional<std::string> pick_folder(const std::string& parent_label, const std::string& title)
{
    auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
    auto chosen = answer->get_future();
    run_on_main([answer, parent_label, title] {
        auto* parent = detail::find_window(parent_label);
        GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.c_str(),
            parent ? GTK_WINDOW(parent->window) : nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
        auto* promise = new std::shared_ptr<std::promise<std::optional<std::string>>>(answer);
        g_signal_connect_data(
            dialog, "response", G_CALLBACK(+[](GtkNativeDialog* native, gint response, gpointer data) {
                auto& promise = *static_cast<std::shared_ptr<std::promise<std::optional<std::string>>>*>(data);
                std::optional<std::string> folder;
                if (response == GTK_RESPONSE_ACCEPT) {
                    if (char* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(native))) {
                        folder = path;
                        g_free(path);
                    }
                }
                detail::guarded("folder dialog", [&] { promise->set_value(std::move(folder)); });
                g_object_unref(native);
            }),
            promise,
            +[](gpointer data, GClosure*) {
                delete static_cast<std::shared_ptr<std::promise<std::optional<std::string>>>*>(data);
            },
            GConnectFlags(0));
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    });
    return chosen.get();
}

std::expected<void, std::string> open_uri(const std::string& uri)
{
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error))
        return {};
    std::string text = error ? error->message : "cannot open " + uri;
    if (error)
        g_error_free(error);
    return std::unexpected(text);
}

} // namespace pemola::host
