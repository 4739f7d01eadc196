// The control of the application benchmark (bench/app): a bare WebKitGTK window of a given size
// showing control.html, whose four canvases draw candles and take the same tick updates as the
// application's four charts. Like the application it hands the page its bars as JSON text through
// a script-message reply and its ticks in one batch per main-loop turn. Not part of the product.
//
//   pemola-control-window --width W --height H --page /abs/control.html [--query "a=1&b=2"]
//
// Commands arrive on standard input, one JSON object a line; answers and notes leave on standard
// output the same way:
//   {"id":1,"op":"eval","js":"return 1"}                     → {"id":1,"ok":true,"value":1}
//   {"id":2,"op":"feed","period_ms":250,"symbols":[{"symbol":"ES","offset_ms":40}, ...]}
//   {"id":3,"op":"burst","rate":20000,"seconds":10,"symbols":["ES","NQ"]}
//   notes: {"note":"loaded"}, {"note":"burst-done","last_sent_ms":...}
// Every tick carries "sent", the wall-clock millisecond it was made, for the latency probe.

#include "paced.h"

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using nlohmann::json;

// The one web view, set in main before the main loop starts; it is used only from the main thread.
WebKitWebView* view = nullptr;
// Set on the main thread when the first load commits. Until then flush_events drops each batch it
// takes, so ticks made before the page exists are lost and not held.
bool committed = false;

std::mutex events_mutex;
// Comma-separated ["tick",payload] items waiting for the next flush. Feed and burst threads append
// to it while the main loop drains it, so every access holds events_mutex.
std::string events;
// True from the moment an idle flush is queued until flush_events takes the batch. This way all
// the ticks made between two main-loop turns cost one idle source.
bool flush_scheduled = false;

void write_line(const std::string& line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    // Each line is flushed at once so the reader sees answers and notes as they happen. Callers on
    // other threads go through run_on_main.
    std::fflush(stdout);
}

void run_on_main(std::function<void()> work)
{
    // GLib carries only a gpointer, so the function is boxed on the heap. The destroy notify
    // deletes it once the source is removed, which happens after the single run because the
    // callback returns G_SOURCE_REMOVE.
    auto* boxed = new std::function<void()>(std::move(work));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

gboolean flush_events(gpointer)
{
    std::string batch;
    {
        std::lock_guard lock(events_mutex);
        // Swapping empties events under the lock, so ticks that arrive while the script is built
        // go into the next batch. Clearing flush_scheduled lets the next emit_tick queue a fresh
        // flush.
        batch.swap(events);
        flush_scheduled = false;
    }
    if (batch.empty() || !committed)
        return G_SOURCE_REMOVE;
    // With the guard, a page that lacks __benchEvents just ignores the batch. For example, two
    // ticks become window.__benchEvents([["tick",{...}],["tick",{...}]]);.
    std::string script = "window.__benchEvents&&window.__benchEvents([" + batch + "]);";
    // No callback is given, so the result and any script error are ignored.
    webkit_web_view_evaluate_javascript(
        view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr, nullptr, nullptr);
    return G_SOURCE_REMOVE;
}

// Any thread.
void emit_tick(const std::string& payload)
{
    bool schedule = false;
    {
        std::lock_guard lock(events_mutex);
        if (!events.empty())
            events += ',';
        events += "[\"tick\",";
        events += payload;
        events += ']';
        // Only the caller that finds no flush queued adds the idle source; the others only append.
        schedule = !flush_scheduled;
        flush_scheduled = true;
    }
    if (schedule)
        g_idle_add_full(G_PRIORITY_DEFAULT, flush_events, nullptr, nullptr);
}

// A random walk in quarter points with sizes 1 to 9, one per symbol and thread.
class Walk {
public:
    // Both the generator seed and the start price come from the symbol's hash. Every Walk made for
    // a symbol in one process therefore starts at the same price, somewhere in 1000 to 4999, and
    // draws the same numbers.
    explicit Walk(const std::string& symbol)
        : m_symbol(symbol),
          m_random(std::hash<std::string> {}(symbol)),
          m_price(1000.0 + static_cast<double>(std::hash<std::string> {}(symbol) % 4000))
    {
    }

    std::string next_tick()
    {
        // The step is -2 to +2 quarters, that is -0.5 to +0.5 points.
        m_price += 0.25 * static_cast<double>(static_cast<int>(m_random() % 5) - 2);
        // One reading serves both fields: "t" is its whole milliseconds and "sent" keeps the
        // fraction.
        const double sent_ms = pemola::bench::unix_ms();
        char text[200];
        std::snprintf(text, sizeof text, R"({"symbol":"%s","t":%lld,"price":%.2f,"size":%d,"side":0,"sent":%.3f})",
            m_symbol.c_str(), static_cast<long long>(sent_ms), m_price, static_cast<int>(1 + m_random() % 9), sent_ms);
        return text;
    }

    // `count` one-minute bars ending with the current minute at the walk's price, oldest first, as
    // the page's JSON.
    std::string bars(int count)
    {
        const auto now_s = static_cast<long long>(pemola::bench::unix_ms() / 1000);
        // Rounds down to the minute; for example, now_s 125 gives last_t 120.
        const long long last_t = now_s - now_s % 60;
        // A negative count gives an empty vector and no loop passes, so the answer is "[]".
        std::vector<std::string> items(static_cast<std::size_t>(std::max(count, 0)));
        double close = m_price;
        // Builds from the newest bar back, and each bar's open becomes the close of the bar before
        // it, so the bars join up. With count 3, i=2 is stamped last_t and i=0 is stamped
        // last_t-120.
        for (int i = count - 1; i >= 0; --i) {
            const double open = close + 0.25 * static_cast<double>(static_cast<int>(m_random() % 17) - 8);
            const double high = std::max(open, close) + 0.25 * static_cast<double>(m_random() % 6);
            const double low = std::min(open, close) - 0.25 * static_cast<double>(m_random() % 6);
            char text[200];
            std::snprintf(text, sizeof text, R"({"t":%lld,"o":%.2f,"h":%.2f,"l":%.2f,"c":%.2f,"v":%d})",
                last_t - 60LL * (count - 1 - i), open, high, low, close, static_cast<int>(200 + m_random() % 3000));
            items[static_cast<std::size_t>(i)] = text;
            // m_price is left unchanged, but m_random advances, so later ticks from this walk
            // depend on how many bars were drawn.
            close = open;
        }
        std::string out = "[";
        for (std::size_t i = 0; i < items.size(); ++i)
            out += (i ? "," : "") + items[i];
        return out + "]";
    }

private:
    std::string m_symbol;
    std::mt19937 m_random;
    double m_price;
};

void start_feed(const json& command)
{
    // Defaults are 250 ms and no symbols. With no symbols no thread starts, yet the command is
    // still answered ok.
    const auto period = std::chrono::milliseconds(command.value("period_ms", 250));
    const auto start = std::chrono::steady_clock::now();
    for (const auto& entry : command.value("symbols", json::array())) {
        const auto offset = std::chrono::milliseconds(entry.value("offset_ms", 0));
        // Each symbol gets its own detached thread and its own Walk, and the thread runs until the
        // process exits. Sleeping until absolute times keeps the pace from drifting; a late
        // wake-up makes the missed ticks go out back to back.
        std::thread([symbol = entry.value("symbol", ""), at = start + offset, period]() mutable {
            Walk walk(symbol);
            for (;; at += period) {
                std::this_thread::sleep_until(at);
                emit_tick(walk.next_tick());
            }
        }).detach();
    }
}

// The total is rate times seconds, truncated: 20000 and 10 give 200,000 ticks, handed to the
// symbols in turn.
void start_burst(const json& command)
{
    const double rate = command.value("rate", 20000.0);
    const double seconds = command.value("seconds", 10.0);
    auto symbols = command.value("symbols", std::vector<std::string> {});
    if (symbols.empty())
        return;
    std::thread([rate, seconds, symbols] {
        // Each string builds one Walk through the explicit constructor.
        std::vector<Walk> walks(symbols.begin(), symbols.end());
        double last_sent_ms = 0;
        // last_sent_ms is taken by reference but is written and read only on this thread.
        pemola::bench::send_paced(static_cast<std::int64_t>(rate * seconds), rate, [&](std::int64_t i) {
            emit_tick(walks[static_cast<std::size_t>(i) % walks.size()].next_tick());
            last_sent_ms = pemola::bench::unix_ms();
        });
        // The note goes out through the main thread, so it cannot interleave with answers written
        // there.
        run_on_main([last_sent_ms] {
            write_line(json { { "note", "burst-done" }, { "last_sent_ms", last_sent_ms } }.dump());
        });
    }).detach();
}

void eval_done(GObject* source, GAsyncResult* result, gpointer data)
{
    // Takes ownership of the id boxed in handle_command, so it is freed on both the error path and
    // the success path.
    std::unique_ptr<json> id(static_cast<json*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (!value) {
        write_line(json { { "id", *id }, { "ok", false }, { "error", error ? error->message : "failed" } }.dump());
        if (error)
            g_error_free(error);
        return;
    }
    // An undefined result, or a value that jsc_value_to_json cannot convert, is reported as null.
    std::string text = "null";
    if (!jsc_value_is_undefined(value)) {
        if (char* converted = jsc_value_to_json(value, 0)) {
            text = converted;
            g_free(converted);
        }
    }
    g_object_unref(value);
    // Built by hand so the value's JSON text goes out as the page gave it, without being parsed
    // again.
    write_line(R"({"id":)" + id->dump() + R"(,"ok":true,"value":)" + text + "}");
}

void handle_command(const std::string& line)
{
    // Parses without exceptions. A bad line yields a discarded value, which is not an object, so
    // it gets no answer.
    const json command = json::parse(line, nullptr, false);
    if (!command.is_object())
        return;
    // A command without "id" is answered with "id":null.
    const json id = command.value("id", json());
    const std::string op = command.value("op", "");
    if (op == "eval") {
        const std::string js = command.value("js", "");
        // The text is run as a function body, for example "return 1", and eval_done answers later.
        // Answers to later feed or burst commands can therefore come first.
        webkit_web_view_call_async_javascript_function(view, js.c_str(), static_cast<gssize>(js.size()), nullptr,
            nullptr, nullptr, nullptr, eval_done, new json(id));
        return;
    }
    if (op == "feed")
        start_feed(command);
    else if (op == "burst")
        start_burst(command);
    // Feed and burst are answered at once, before their first tick. Any other op is answered with
    // ok false.
    write_line(json { { "id", id }, { "ok", op == "feed" || op == "burst" } }.dump());
}

gboolean on_stdin(GIOChannel* channel, GIOCondition condition, gpointer)
{
    gchar* line = nullptr;
    gsize length = 0;
    GIOStatus status = G_IO_STATUS_AGAIN;
    if (condition & G_IO_IN)
        status = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
    if (line) {
        // length includes the line terminator, which the JSON parser skips as whitespace.
        handle_command(std::string(line, length));
        g_free(line);
    }
    // End of input or a hangup ends the main loop, so closing standard input closes the window.
    if (status == G_IO_STATUS_EOF || (condition & (G_IO_HUP | G_IO_ERR))) {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

// The page's only question: {"bars": symbol, "count": n}.
gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer)
{
    char* text = jsc_value_to_string(message);
    const json ask = json::parse(text ? text : "", nullptr, false);
    g_free(text);
    std::string answer = "[]";
    // A fresh Walk serves each question, so the same symbol and count always give the same prices;
    // only the timestamps follow the clock.
    if (ask.is_object())
        answer = Walk(ask.value("bars", "")).bars(ask.value("count", 0));
    // The answer goes back as a JavaScript string, so the page parses the JSON itself.
    JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), answer.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    // TRUE tells WebKit this handler has taken the message and given the reply.
    return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer)
{
    if (event == WEBKIT_LOAD_COMMITTED)
        committed = true;
    if (event == WEBKIT_LOAD_FINISHED)
        write_line(R"({"note":"loaded"})");
}

std::string option(int argc, char** argv, const char* name, const char* fallback)
{
    // Stopping at i + 1 < argc means a name given as the last argument, with no value after it,
    // falls back to the default.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0)
            return argv[i + 1];
    }
    return fallback;
}

} // namespace

int main(int argc, char** argv)
{
    const int width = std::stoi(option(argc, argv, "--width", "1600"));
    const int height = std::stoi(option(argc, argv, "--height", "1000"));
    const std::string page = option(argc, argv, "--page", "");
    const std::string query = option(argc, argv, "--query", "");
    // gtk_init_check fails when no display can be opened.
    if (page.empty() || !gtk_init_check(nullptr, nullptr)) {
        std::fprintf(
            stderr, "usage: pemola-control-window --width W --height H --page /abs/control.html (needs a display)\n");
        return 2;
    }

    // As the application does: a persistent context under the data folder, a document viewer's cache.
    std::string data = std::string(g_get_user_data_dir()) + "/pemola-control-window";
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", (data + "/cache").c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The name "bench" has to match the detail in the signal name on the next line.
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "bench", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::bench", G_CALLBACK(on_message), nullptr);
    view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
    GdkRGBA background;
    gdk_rgba_parse(&background, "#0F1216");
    webkit_web_view_set_background_color(view, &background);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    // Descriptor 0 is standard input.
    GIOChannel* input = g_io_channel_unix_new(0);
    g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_stdin, nullptr);

    std::string uri = "file://" + page + (query.empty() ? "" : "?" + query);
    webkit_web_view_load_uri(view, uri.c_str());
    gtk_widget_show_all(window);
    gtk_main();
    std::fflush(stdout);
    // _exit runs no destructors or atexit handlers, so the detached feed and burst threads are
    // never unwound. It also does not flush stdio, which is why stdout is flushed on the line
    // before.
    _exit(0);
}
