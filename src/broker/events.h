#pragma once
// The `status` and `feed` events: the only way the connection state and the state of single live
// feeds reach the windows. Fire and forget from any thread: the caller never waits and never
// learns whether a window got the event, and once the application has begun to close nothing more
// is sent.

#include <functional>
#include <string>
#include <string_view>

namespace pemola::broker {

// Payload of `status`: the one connection state of the application.
struct StatusEvent {
    std::string state; // "connecting", "ok" or "error"
    std::string text;  // shown to the user
};

// Payload of `feed`: one symbol's live feed stopped or came back.
struct FeedEvent {
    std::string symbol; // cleaned symbol
    std::string state;  // "down" or "live"
    std::string text;   // why it stopped, or "Prices flowing again"
};

// The compact JSON payloads, keys in field order.
std::string status_json(const StatusEvent& event);
std::string feed_json(const FeedEvent& event);

void emit_status(StatusEvent event);
void emit_status_text(std::string_view state, std::string_view text);
void emit_feed(FeedEvent event);

// Where events go: a function of (event name, payload JSON) that must not block. The default sends
// to every window through the host. Tests put a recorder here; an empty sink restores the default.
using EventSink = std::function<void(std::string_view event, std::string payload_json)>;
void set_event_sink(EventSink sink);

} // namespace pemola::broker
