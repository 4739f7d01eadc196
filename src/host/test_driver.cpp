// A control socket for the application's own end-to-end tests, active only when the environment
// variable PEMOLA_TEST_DRIVER names a socket path. One JSON object per line in each direction:
//   {"id":1,"op":"eval","label":"main","js":"return await pemola.invoke('get_settings')"}
//   {"id":2,"op":"emit","event":"status","payload":{...}}
//   {"id":3,"op":"close","label":"main"}   {"id":4,"op":"windows"}
//   {"id":5,"op":"snapshot","label":"main","path":"/tmp/shot.png"}
// Answers: {"id":1,"ok":true,"value":...} or {"id":1,"ok":false,"error":"..."}. Notes without an id
// tell what happened: ready, loaded, window events, every command call and its reply.
#include "host_internal.h"

#include "common/json_writer.h"
#include "common/log.h"

#include <gio/gunixsocketaddress.h>
#include <glib/gstdio.h>
#include <nlohmann/json.hpp>

#include <vector>

namespace pemola::host::detail {

namespace {

// The connection and the line reader are owned references that drop() releases; output is borrowed
// from the connection and is not unreferenced.
struct Client {
    GSocketConnection* connection = nullptr;
    GDataInputStream* input = nullptr;
    GOutputStream* output = nullptr;
};

// Clients still connected; drop() deletes a Client, so the asynchronous callbacks check this list
// before they write to one.
std::vector<Client*> clients;
// Set only once the socket listens; other files ask test_driver_active() before building notes.
bool active = false;
// Notes sent before the first client connected are replayed to it, so a test never misses the
// start. Once one has them, none are kept: a run of hours would otherwise hold every command reply
// (bars and all) in memory, and a later client starts from when it connects.
std::vector<std::string> backlog;
// Turns false at the first connection and never turns back, so only that client gets the replay.
bool keeping_backlog = true;
// Notes beyond this count, sent before anyone connected, are lost.
constexpr size_t backlog_limit = 20000;

void send_line(Client* client, const std::string& line)
{
    // Each message is one line; the write runs synchronously on the event loop, whole.
    std::string framed = line + "\n";
    g_output_stream_write_all(client->output, framed.data(), framed.size(), nullptr, nullptr, nullptr);
}

void answer(Client* client, const nlohmann::json& id, bool ok, const std::string& value_or_error)
{
    // The value is pasted in as raw JSON, so callers pass serialised text ("null", a dump), while
    // error text is quoted; id 3 with ok gives {"id":3,"ok":true,"value":null}.
    std::string line = R"({"id":)" + id.dump() + R"(,"ok":)" + (ok ? "true" : "false") +
        (ok ? R"(,"value":)" + value_or_error : R"(,"error":)" + common::json_string(value_or_error)) + "}";
    send_line(client, line);
}

bool still_connected(Client* client)
{
    for (auto* c : clients) {
        if (c == client)
            return true;
    }
    return false;
}

// Carries the request's client and id across an asynchronous WebKit call; allocated by handle()
// and freed by the completion callback.
struct Pending {
    Client* client;
    nlohmann::json id;
};

void eval_done(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    // The result and error are freed even when the client has gone, and nothing is sent.
    if (!still_connected(pending->client)) {
        if (value)
            g_object_unref(value);
        if (error)
            g_error_free(error);
        return;
    }
    if (!value) {
        answer(pending->client, pending->id, false, error ? error->message : "evaluation failed");
        if (error)
            g_error_free(error);
        return;
    }
    // JSON has no undefined, so an undefined result, or one jsc_value_to_json gives no text for,
    // answers null.
    std::string json = "null";
    if (!jsc_value_is_undefined(value)) {
        if (char* text = jsc_value_to_json(value, 0)) {
            json = text;
            g_free(text);
        }
    }
    g_object_unref(value);
    answer(pending->client, pending->id, true, json);
}

void snapshot_done(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<std::pair<Pending, std::string>> pending(static_cast<std::pair<Pending, std::string>*>(data));
    GError* error = nullptr;
    cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
    // Success needs both the picture and the PNG write; WebKit's own error text is preferred over
    // the generic one.
    bool ok = surface && cairo_surface_write_to_png(surface, pending->second.c_str()) == CAIRO_STATUS_SUCCESS;
    std::string text = error ? error->message : "cannot write the picture";
    if (surface)
        cairo_surface_destroy(surface);
    if (error)
        g_error_free(error);
    if (still_connected(pending->first.client))
        answer(pending->first.client, pending->first.id, ok, ok ? "null" : text);
}

void handle(Client* client, const std::string& line)
{
    // Parsed without exceptions: bad text yields a discarded value, which is not an object, and
    // the answer then carries a null id.
    auto request = nlohmann::json::parse(line, nullptr, false);
    if (!request.is_object()) {
        answer(client, nullptr, false, "not a JSON object");
        return;
    }
    // The id is echoed back as given, whatever its JSON type; without one it is null.
    auto id = request.value("id", nlohmann::json());
    std::string op = request.value("op", "");
    std::string label = request.value("label", "main");
    // These ops need a window, checked here so the later find_window(label)->view is not null.
    if (op == "eval" || op == "snapshot" || op == "close") {
        if (!find_window(label)) {
            answer(client, id, false, "no window " + label);
            return;
        }
    }
    if (op == "eval") {
        std::string js = request.value("js", "");
        // The text is the body of an async function, so it may await and must return its value, as
        // in the example above.
        webkit_web_view_call_async_javascript_function(find_window(label)->view, js.c_str(),
            static_cast<gssize>(js.size()), nullptr, nullptr, nullptr, nullptr, eval_done, new Pending { client, id });
    } else if (op == "emit") {
        // A missing payload is sent as null.
        emit(request.value("event", ""), request.value("payload", nlohmann::json()).dump());
        answer(client, id, true, "null");
    } else if (op == "close") {
        // Answers null at once, whatever close_window returned.
        close_window(label);
        answer(client, id, true, "null");
    } else if (op == "windows") {
        answer(client, id, true, nlohmann::json(window_labels()).dump());
    } else if (op == "snapshot") {
        auto* data = new std::pair<Pending, std::string>(Pending { client, id }, request.value("path", ""));
        webkit_web_view_get_snapshot(find_window(label)->view, WEBKIT_SNAPSHOT_REGION_VISIBLE,
            WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr, snapshot_done, data);
    } else {
        answer(client, id, false, "unknown op " + op);
    }
}

// Removed from the list first, so pending callbacks see it as gone.
void drop(Client* client)
{
    std::erase(clients, client);
    g_object_unref(client->input);
    g_io_stream_close(G_IO_STREAM(client->connection), nullptr, nullptr);
    g_object_unref(client->connection);
    delete client;
}

void read_next(Client* client);

void line_read(GObject* source, GAsyncResult* result, gpointer data)
{
    auto* client = static_cast<Client*>(data);
    gsize length = 0;
    char* line = g_data_input_stream_read_line_finish_utf8(G_DATA_INPUT_STREAM(source), result, &length, nullptr);
    // No line means the stream ended or failed.
    if (!line) {
        drop(client);
        return;
    }
    std::string text(line, length);
    g_free(line);
    // A request whose field has the wrong type (say "js":5) throws from json::value; the throw is
    // logged and the client keeps being read.
    guarded("test driver", [&] { handle(client, text); });
    // handle() never drops a client, but the check keeps a dropped one from being read again.
    if (still_connected(client))
        read_next(client);
}

void read_next(Client* client)
{
    g_data_input_stream_read_line_async(client->input, G_PRIORITY_DEFAULT, nullptr, line_read, client);
}

gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer)
{
    auto* client = new Client;
    // The reference keeps the connection alive after this handler returns.
    client->connection = G_SOCKET_CONNECTION(g_object_ref(connection));
    client->input = g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(connection)));
    client->output = g_io_stream_get_output_stream(G_IO_STREAM(connection));
    clients.push_back(client);
    for (const auto& line : backlog)
        send_line(client, line);
    keeping_backlog = false;
    // Swapping with an empty vector releases the backlog's memory, not just its elements.
    std::vector<std::string>().swap(backlog);
    read_next(client);
    // TRUE marks the connection as handled.
    return TRUE;
}

} // namespace

void start_test_driver()
{
    // An unset or empty variable leaves the driver off and every note unbuilt.
    const char* path = g_getenv("PEMOLA_TEST_DRIVER");
    if (!path || !*path)
        return;
    // Only the user who started the application may drive it.
    if (auto failure = serve_owner_socket(path, G_CALLBACK(on_incoming))) {
        common::log("test driver", *failure);
        return;
    }
    active = true;
}

bool test_driver_active() { return active; }

void driver_note(const std::string& json_line)
{
    if (keeping_backlog && backlog.size() < backlog_limit)
        backlog.push_back(json_line);
    // Sends to a copy of the list, one line per client.
    for (auto* client : std::vector<Client*>(clients))
        send_line(client, json_line);
}

} // namespace pemola::host::detail
