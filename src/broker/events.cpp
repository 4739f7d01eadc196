/*
 * Serialises status and feed events to compact JSON and sends them to the host's emitter, or to a
 * sink installed in its place. Nothing is sent once the application is exiting.
 */
#include "broker/events.h"

#include "common/exiting.h"
#include "common/json_writer.h"
#include "host/host.h"

#include <atomic>
#include <memory>
#include <utility>

namespace pemola::broker {

namespace {

// Swapped whole, so an emitter on another thread keeps the sink it loaded until it is done.
std::atomic<std::shared_ptr<const EventSink>> custom_sink;

void send(std::string_view event, std::string payload)
{
    // A stored sink takes over completely, and host::emit is not called as well.
    if (auto sink = custom_sink.load(); sink && *sink) {
        (*sink)(event, std::move(payload));
        return;
    }
    host::emit(event, std::move(payload));
}

} // namespace

std::string status_json(const StatusEvent& event)
{
    common::JsonWriter json;
    json.begin_object().field("state", event.state).field("text", event.text).end_object();
    return json.take();
}

std::string feed_json(const FeedEvent& event)
{
    common::JsonWriter json;
    json.begin_object().field("symbol", event.symbol).field("state", event.state).field("text", event.text).end_object();
    return json.take();
}

void emit_status(StatusEvent event)
{
    // Events raised during shutdown are dropped before any JSON is built.
    if (common::is_exiting())
        return;
    send("status", status_json(event));
}

void emit_status_text(std::string_view state, std::string_view text)
{
    emit_status(StatusEvent { std::string(state), std::string(text) });
}

void emit_feed(FeedEvent event)
{
    if (common::is_exiting())
        return;
    send("feed", feed_json(event));
}

void set_event_sink(EventSink sink)
{
    // An empty sink stores null, which sends events to host::emit again.
    custom_sink.store(sink ? std::make_shared<const EventSink>(std::move(sink)) : nullptr);
}

} // namespace pemola::broker
