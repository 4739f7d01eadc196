// The page bridge: command calls in through the "pemola" script message handler, replies back to
// the calling page, and events out to every page in batches, a bounded number on their way at once.
#include "host_internal.h"

#include "common/json_writer.h"
#include "host/event_batch.h"

#include <fmt/format.h>

#include <memory>
#include <random>
#include <string_view>
#include <utility>

namespace pemola::host {

namespace {

using detail::EventBatch;
using detail::guarded;
using detail::HostWindow;
using detail::state;

EventBatch& event_batch()
{
    // Never destroyed: a delivered batch may be given back while the process ends.
    static EventBatch* batch = new EventBatch;
    return *batch;
}

void note_call(const std::string& label, const std::string& command, const std::optional<std::string>& args_json)
{
    detail::driver_note(common::JsonWriter()
                            .begin_object()
                            .field("note", "invoke")
                            .field("label", label)
                            .field("command", command)
                            .key("args")
                            .raw(args_json ? *args_json : std::string("null"))
                            .end_object()
                            .take());
}

void note_reply(const std::string& label, const std::string& command, bool ok, std::string_view body)
{
    detail::driver_note(common::JsonWriter()
                            .begin_object()
                            .field("note", "reply")
                            .field("label", label)
                            .field("command", command)
                            .field("ok", ok)
                            .field("body", body)
                            .end_object()
                            .take());
}

// The reply of one call: the answer may come from any thread; it is handed back to the main
// thread to reach the page.
Reply reply_to_page(WebKitScriptMessageReply* js_reply, JSCValue* message, std::string label, std::string command)
{
    JSCContext* js_context = jsc_value_get_context(message);
    g_object_ref(js_context);
    webkit_script_message_reply_ref(js_reply);
    return Reply(
        [js_reply, js_context, label = std::move(label), command = std::move(command)](bool ok, std::string body) {
            // Tagged where the answer was made, in its own storage (which mostly has the room), and
            // handed to the page's string as it is: a history of most of a megabyte is then copied
            // once, into the page's string, instead of three times on the main thread.
            body.insert(body.begin(), ok ? '1' : '0');
            run_on_main([=, tagged = std::move(body)]() mutable {
                auto* owned = new std::string(std::move(tagged));
                GBytes* bytes = g_bytes_new_with_free_func(
                    owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
                // From bytes with their length: a text holding a NUL character reaches the page
                // whole.
                JSCValue* value = jsc_value_new_string_from_bytes(js_context, bytes);
                webkit_script_message_reply_return_value(js_reply, value);
                g_object_unref(value);
                webkit_script_message_reply_unref(js_reply);
                g_object_unref(js_context);
                // After the answer has gone: the note of a large reply is a long blocking write,
                // which would otherwise hold the page's answer back.
                guarded("reply", [&] {
                    if (detail::test_driver_active())
                        note_reply(label, command, ok, std::string_view(*owned).substr(1));
                });
                g_bytes_unref(bytes);
            });
        });
}

// A page's string as UTF-8, all of it: a C string would end at a NUL character inside it, and a
// command name cut there could match another command.
std::string whole_string(JSCValue* value)
{
    GBytes* bytes = jsc_value_to_string_as_bytes(value);
    if (!bytes)
        return {};
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string text = data ? std::string(data, size) : std::string();
    g_bytes_unref(bytes);
    return text;
}

void take_call(HostWindow& caller, JSCValue* message, WebKitScriptMessageReply* js_reply)
{
    if (!jsc_value_is_array(message)) {
        webkit_script_message_reply_return_error_message(js_reply, "malformed call");
        return;
    }
    JSCValue* name_value = jsc_value_object_get_property_at_index(message, 0);
    JSCValue* args_value = jsc_value_object_get_property_at_index(message, 1);
    std::string command = whole_string(name_value);
    std::optional<std::string> args_json;
    if (jsc_value_is_string(args_value))
        args_json = whole_string(args_value);
    g_object_unref(name_value);
    g_object_unref(args_value);

    if (detail::test_driver_active())
        note_call(caller.label, command, args_json);

    Reply reply = reply_to_page(js_reply, message, caller.label, command);
    // From here on the reply answers the page, also when something below throws.
    try {
        if (detail::window_command(caller, command, args_json, reply))
            return;
        Invocation call { command, std::move(args_json), caller.label, reply };
        if (!(state().invoke && state().invoke(call)))
            reply.error("Command " + command + " not found");
    } catch (const std::exception& error) {
        reply.error(error.what());
    } catch (...) {
        reply.error("Command " + command + " failed");
    }
}

// 128 random bits in hex.
std::string random_token()
{
    std::random_device random;
    std::string token;
    for (int i = 0; i < 4; ++i)
        token += fmt::format("{:08x}", random());
    return token;
}

// Whether the call came through the top frame's bridge: its third element is the window's token.
// WebKitGTK does not tell which frame sent a message, and the handler is reachable from every
// frame, sandboxed or not; only the top frame's injected script knows the token.
bool from_top_frame(const HostWindow& caller, JSCValue* message)
{
    if (!jsc_value_is_array(message))
        return false;
    JSCValue* token_value = jsc_value_object_get_property_at_index(message, 2);
    bool matches = false;
    if (jsc_value_is_string(token_value)) {
        char* token = jsc_value_to_string(token_value);
        matches = token && !caller.bridge_token.empty() && caller.bridge_token == token;
        g_free(token);
    }
    g_object_unref(token_value);
    return matches;
}

gboolean on_script_message(
    WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* js_reply, gpointer data)
{
    auto* caller = static_cast<HostWindow*>(data);
    const char* uri = webkit_web_view_get_uri(caller->view);
    if (!uri || !is_app_uri(uri) || !from_top_frame(*caller, message)) {
        // Not one of our pages, or not its top frame: no command reaches the application.
        webkit_script_message_reply_return_error_message(js_reply, "not allowed");
        return TRUE;
    }
    guarded("script-message", [&] { take_call(*caller, message, js_reply); });
    return TRUE;
}

// One batch's calls into the pages that have not answered yet: the batch is delivered once the
// last one has.
struct Delivery {
    std::size_t unanswered = 0;
};

gboolean flush_events(gpointer);

void on_events_delivered(GObject* view, GAsyncResult* result, gpointer data)
{
    // An error here is a page that went away or was reloading: its events are gone with it.
    GError* error = nullptr;
    if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error))
        g_object_unref(value);
    g_clear_error(&error);
    auto* delivery = static_cast<Delivery*>(data);
    if (--delivery->unanswered > 0)
        return;
    delete delivery;
    if (event_batch().delivered())
        flush_events(nullptr);
}

gboolean flush_events(gpointer)
{
    std::unique_ptr<std::string> items = event_batch().take();
    if (!items)
        return G_SOURCE_REMOVE;
    // One fixed function takes every batch as its argument: the web process compiles it once,
    // where a script text of its own per batch would be compiled (and kept a while) every time.
    static constexpr std::string_view deliver = "window.__pemolaEvents && window.__pemolaEvents(JSON.parse(batch));";
    GVariant* batch = nullptr;
    if (g_utf8_validate(items->data(), static_cast<gssize>(items->size()), nullptr)) {
        // The batch's own text becomes the argument, without a copy; its storage comes back for a
        // later batch once the pages have it.
        const char* text = items->c_str();
        const gsize size = items->size() + 1;
        batch = g_variant_new_from_data(
            G_VARIANT_TYPE_STRING, text, size, TRUE,
            [](gpointer owned) {
                event_batch().give_back(std::unique_ptr<std::string>(static_cast<std::string*>(owned)));
            },
            items.release());
    } else {
        char* valid = g_utf8_make_valid(items->data(), static_cast<gssize>(items->size()));
        batch = g_variant_new_string(valid);
        g_free(valid);
        event_batch().give_back(std::move(items));
    }
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert_value(&arguments, "batch", batch);
    GVariant* argument_value = g_variant_ref_sink(g_variant_dict_end(&arguments));
    auto* delivery = new Delivery;
    for (auto& [label, window] : state().windows) {
        if (!window->committed)
            continue;
        ++delivery->unanswered;
        webkit_web_view_call_async_javascript_function(window->view, deliver.data(),
            static_cast<gssize>(deliver.size()), argument_value, nullptr, nullptr, nullptr, on_events_delivered,
            delivery);
    }
    g_variant_unref(argument_value);
    // With no page to take it, the batch is delivered already.
    if (delivery->unanswered == 0) {
        delete delivery;
        if (event_batch().delivered())
            g_idle_add_full(G_PRIORITY_DEFAULT, flush_events, nullptr, nullptr);
    }
    return G_SOURCE_REMOVE;
}

} // namespace

namespace detail {

void attach_bridge(HostWindow& window)
{
    webkit_user_content_manager_register_script_message_handler_with_reply(window.content, "pemola", nullptr);
    g_signal_connect(
        window.content, "script-message-with-reply-received::pemola", G_CALLBACK(on_script_message), &window);
    window.bridge_token = random_token();
    std::string source = bridge_script(window.label, window.bridge_token);
    std::string allowed_pattern = std::string(app_origin) + "/*";
    const char* allow[] = { allowed_pattern.c_str(), nullptr };
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(window.content, script);
    webkit_user_script_unref(script);
}

} // namespace detail

void emit(std::string_view event, std::string payload_json)
{
    if (event_batch().add(event, payload_json))
        g_idle_add_full(G_PRIORITY_DEFAULT, flush_events, nullptr, nullptr);
}

} // namespace pemola::host
