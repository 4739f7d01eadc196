#include "platform/file_manager.h"

#include "platform/own_environment.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string_view>

namespace pemola::platform {
namespace {

// A file manager started by D-Bus activation needs a moment before it answers; beyond this we
// open the folder ourselves.
constexpr int show_items_timeout_ms = 3000;

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPointer = std::unique_ptr<GError, GErrorFree>;

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

struct GFree {
    void operator()(gchar* text) const { g_free(text); }
};
using TextPointer = std::unique_ptr<gchar, GFree>;

std::expected<TextPointer, std::string> file_uri(std::filesystem::path const& path)
{
    std::error_code ignored;
    auto absolute = std::filesystem::absolute(path, ignored);
    GError* raw_error = nullptr;
    TextPointer uri(g_filename_to_uri(absolute.c_str(), nullptr, &raw_error));
    ErrorPointer error(raw_error);
    if (!uri)
        return std::unexpected(std::string(error ? error->message : "invalid file name"));
    return uri;
}

// One file on its way to the file manager, owned by the callback that runs next.
struct ShowRequest {
    std::filesystem::path file;
    std::string uri;
    std::function<void()> finished;

    ~ShowRequest()
    {
        if (finished)
            finished();
    }
};

void open_folder_instead(ShowRequest const& request) { (void)open_folder(request.file.parent_path()); }

void on_show_items_reply(GObject* bus, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<ShowRequest> request(static_cast<ShowRequest*>(data));
    GError* raw_error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &raw_error);
    ErrorPointer error(raw_error);
    if (reply)
        g_variant_unref(reply);
    else
        open_folder_instead(*request);
}

void on_session_bus(GObject*, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<ShowRequest> request(static_cast<ShowRequest*>(data));
    GError* raw_error = nullptr;
    std::unique_ptr<GDBusConnection, GObjectUnref> bus(g_bus_get_finish(result, &raw_error));
    ErrorPointer error(raw_error);
    if (!bus) {
        open_folder_instead(*request);
        return;
    }
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&uris, "s", request->uri.c_str());
    g_dbus_connection_call(bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE,
        show_items_timeout_ms, nullptr, on_show_items_reply, request.release());
}

// The desktop's default handler of `uri`, as GIO chooses it, or null.
std::unique_ptr<GAppInfo, GObjectUnref> default_handler(std::string const& uri)
{
    TextPointer scheme(g_uri_parse_scheme(uri.c_str()));
    if (!scheme)
        return nullptr;
    if (std::string_view(scheme.get()) != "file")
        return std::unique_ptr<GAppInfo, GObjectUnref>(g_app_info_get_default_for_uri_scheme(scheme.get()));
    std::unique_ptr<GFile, GObjectUnref> file(g_file_new_for_uri(uri.c_str()));
    GError* raw_error = nullptr;
    std::unique_ptr<GAppInfo, GObjectUnref> handler(g_file_query_default_handler(file.get(), nullptr, &raw_error));
    ErrorPointer error(raw_error);
    return handler;
}

// Runs in the handler's process before it starts: like every program we start for the user, it
// leads a session of its own, so that the terminal we were started from takes it along neither on
// Ctrl+C nor when it closes.
void leave_our_session(gpointer) { ::setsid(); }

} // namespace

std::expected<void, std::string> open_uri(std::string const& uri)
{
    std::unique_ptr<GAppLaunchContext, GObjectUnref> context(g_app_launch_context_new());
    for (auto const& variable : user_variables()) {
        if (variable.set)
            g_app_launch_context_setenv(context.get(), variable.name.c_str(), variable.value.c_str());
        else
            g_app_launch_context_unsetenv(context.get(), variable.name.c_str());
    }
    GError* raw_error = nullptr;
    bool launched = false;
    if (auto handler = default_handler(uri); handler && G_IS_DESKTOP_APP_INFO(handler.get())) {
        GList uris { const_cast<char*>(uri.c_str()), nullptr, nullptr };
        launched = g_desktop_app_info_launch_uris_as_manager(G_DESKTOP_APP_INFO(handler.get()), &uris, context.get(),
            G_SPAWN_SEARCH_PATH, leave_our_session, nullptr, nullptr, nullptr, &raw_error);
    } else {
        // No handler of the desktop's own kind: GIO says why, or finds one elsewhere.
        launched = g_app_info_launch_default_for_uri(uri.c_str(), context.get(), &raw_error);
    }
    if (!launched)
        return std::unexpected(std::string(raw_error ? ErrorPointer(raw_error)->message : "cannot open " + uri));
    return {};
}

std::expected<void, std::string> open_folder(std::filesystem::path const& folder)
{
    auto uri = file_uri(folder);
    if (!uri)
        return std::unexpected(uri.error());
    return open_uri(uri->get());
}

std::expected<void, std::string> show_in_file_manager(std::filesystem::path const& file, std::function<void()> finished)
{
    std::error_code ignored;
    auto const absolute = std::filesystem::absolute(file, ignored);
    auto uri = file_uri(absolute);
    if (!uri)
        return std::unexpected(uri.error());
    g_bus_get(
        G_BUS_TYPE_SESSION, nullptr, on_session_bus, new ShowRequest { absolute, uri->get(), std::move(finished) });
    return {};
}

} // namespace pemola::platform
