#include "host/embedded_assets.h"
#include "host_internal.h"

namespace pemola::host {

bool is_app_uri(std::string_view uri)
{
    // The origin must be followed by the path, the query or nothing, so "app://localhost.evil/"
    // and "app://localhost@x/" are not taken for ours.
    if (!uri.starts_with(app_origin))
        return false;
    auto rest = uri.substr(app_origin.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

namespace detail {

namespace {

// Everything the page loads, runs or talks to is its own: no outside script, style, font, image or
// connection, no frames, no eval, no plugins. Style attributes stay allowed (the page sets colour
// swatches with them); they cannot load anything that the other directives refuse.
constexpr const char* content_security_policy =
    "default-src 'none'; script-src 'self'; style-src 'self'; style-src-attr 'unsafe-inline'; font-src 'self'; "
    "img-src 'self'; connect-src 'self'; media-src 'self'; worker-src 'self'; manifest-src 'self'; "
    "frame-src 'none'; child-src 'none'; object-src 'none'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";

void serve(WebKitURISchemeRequest* request, gpointer)
{
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    std::string asset_path = path && *path ? path : "/";
    if (asset_path == "/")
        asset_path = "/index.html";

    std::optional<std::string> bytes;
    if (uri && is_app_uri(uri))
        bytes = asset_bytes(asset_path);
    if (!bytes) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such file: %s", asset_path.c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }

    auto* owned = new std::string(std::move(*bytes));
    const auto size = static_cast<gint64>(owned->size());
    GBytes* data = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
    g_bytes_unref(data);

    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    std::string type(content_type(asset_path));
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", std::string(app_origin).c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    soup_message_headers_append(headers, "Content-Security-Policy", content_security_policy);
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

} // namespace

void register_app_scheme(WebKitWebContext* context)
{
    webkit_web_context_register_uri_scheme(context, "app", serve, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "app");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
}

} // namespace detail
} // namespace pemola::host
