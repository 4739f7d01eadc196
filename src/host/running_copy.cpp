#include "host/host_internal.h"

#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <unistd.h>

#include <string>
#include <string_view>

namespace pemola::host {

namespace {

using detail::state;

// One line each way: a later start asks, the running copy answers once its window is in front.
constexpr std::string_view show_request = "show\n";
constexpr std::string_view shown_reply = "shown\n";
// A running copy answers from its event loop at once; one that is busy for longer counts as not
// answering.
constexpr guint answer_timeout_s = 5;

bool from_this_user(GSocketConnection* connection)
{
    GCredentials* credentials = g_socket_get_credentials(g_socket_connection_get_socket(connection), nullptr);
    if (!credentials)
        return false;
    bool same = g_credentials_get_unix_user(credentials, nullptr) == ::geteuid();
    g_object_unref(credentials);
    return same;
}

gboolean on_show_request(GSocketService*, GSocketConnection* connection, GObject*, gpointer)
{
    detail::guarded("show request", [&] {
        // A copy on its way out answers nothing: the new start then waits for it to end.
        if (state().quitting || !from_this_user(connection))
            return;
        detail::HostWindow* main = detail::find_window("main");
        if (!main)
            return;
        gtk_window_present(GTK_WINDOW(main->window));
        if (detail::test_driver_active())
            detail::driver_note(R"({"note":"shown","label":"main"})");
        GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
        g_output_stream_write_all(out, shown_reply.data(), shown_reply.size(), nullptr, nullptr, nullptr);
    });
    g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
    return TRUE;
}

} // namespace

void serve_show_requests(const std::string& path)
{
    // The caller holds the folder's lock, so a socket file there is one that an ended copy left.
    if (auto failure = detail::serve_owner_socket(path, G_CALLBACK(on_show_request))) {
        common::log_text("cannot listen for later starts at " + path + ": " + *failure);
        return;
    }
    state().show_socket = path;
}

bool ask_running_copy_to_show(const std::string& path)
{
    GSocketClient* client = g_socket_client_new();
    g_socket_client_set_timeout(client, answer_timeout_s);
    GSocketAddress* address = g_unix_socket_address_new(path.c_str());
    GSocketConnection* connection = g_socket_client_connect(client, G_SOCKET_CONNECTABLE(address), nullptr, nullptr);
    bool shown = false;
    if (connection) {
        GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
        GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection));
        std::string answer;
        if (g_output_stream_write_all(out, show_request.data(), show_request.size(), nullptr, nullptr, nullptr)) {
            // Up to the answer's line end, the end of the connection, an error or the time-out.
            char part[16];
            gssize read = 0;
            while (!answer.ends_with('\n') && answer.size() < shown_reply.size() &&
                (read = g_input_stream_read(in, part, sizeof part, nullptr, nullptr)) > 0)
                answer.append(part, static_cast<std::size_t>(read));
        }
        shown = answer == shown_reply;
        g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
        g_object_unref(connection);
    }
    g_object_unref(address);
    g_object_unref(client);
    return shown;
}

} // namespace pemola::host
