#pragma once
// The events the back end sends to every window: `status`, the one connection state of the
// application; `feed`, one symbol's live feed stopped or came back; `tick`, one live price. Fire and
// forget from any thread: the caller never waits and never learns whether a window got the event,
// and once the application has begun to close nothing more is sent.
//
// Every event goes to the one sink, which start-up points at the host's delivery to the windows
// before anything can emit; tests point it at a recorder. Without a sink, events go nowhere.

#include "common/tick.h"

#include <functional>
#include <string>
#include <string_view>

namespace pemola::events {

// Takes one event: its name and its payload as compact JSON. Must not block.
using Sink = std::function<void(std::string_view name, std::string payload_json)>;
void set_sink(Sink sink);

// Hands one event to the sink, unless the application is exiting.
void emit(std::string_view name, std::string payload_json);

// `status` {state, text}: state is "connecting", "ok" or "error"; the text is shown to the user.
void emit_status(std::string_view state, std::string_view text);
// `feed` {symbol, state, text}: state is "down" (the text says why) or "live".
void emit_feed(std::string_view symbol, std::string_view state, std::string_view text);
// `tick` {symbol, t, price, size, side}.
void emit_tick(const common::Tick& tick);

// The payloads, compact, keys in the order above. t and side are integers, price and size JSON
// numbers (null when not finite).
std::string status_json(std::string_view state, std::string_view text);
std::string feed_json(std::string_view symbol, std::string_view state, std::string_view text);
std::string tick_json(const common::Tick& tick);
void append_tick_json(std::string& out, const common::Tick& tick);

} // namespace pemola::events
