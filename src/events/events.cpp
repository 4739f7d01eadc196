/*
 * Events pass from the emit_* helpers, which build a compact JSON payload, to emit, which loads
 * the current sink atomically and calls it. set_sink swaps in a new shared pointer, so an emit
 * running at the same time keeps the sink it already loaded. Each helper checks is_exiting before
 * it builds the payload, and emit checks again. tick_json reserves room and then delegates to
 * append_tick_json, which writes the five fields by hand in a fixed order.
 */
#include "events/events.h"

#include "common/exiting.h"
#include "common/json_writer.h"

#include <atomic>
#include <memory>
#include <utility>

namespace pemola::events {

namespace {

// Swapped whole, so an emitter on another thread keeps the sink it loaded until it is done.
std::atomic<std::shared_ptr<const Sink>> current_sink;

} // namespace

// An empty std::function is stored as nullptr, so emit drops events instead of calling an empty
// function.
void set_sink(Sink sink) { current_sink.store(sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr); }

void emit(std::string_view name, std::string payload_json)
{
    if (common::is_exiting())
        return;
    if (auto sink = current_sink.load())
        (*sink)(name, std::move(payload_json));
}

void emit_status(std::string_view state, std::string_view text)
{
    // Checked here as well, so the JSON is not built for an event that emit would discard anyway.
    if (!common::is_exiting())
        emit("status", status_json(state, text));
}

void emit_feed(std::string_view symbol, std::string_view state, std::string_view text)
{
    if (!common::is_exiting())
        emit("feed", feed_json(symbol, state, text));
}

void emit_tick(const common::Tick& tick)
{
    if (!common::is_exiting())
        emit("tick", tick_json(tick));
}

std::string status_json(std::string_view state, std::string_view text)
{
    common::JsonWriter json;
    json.begin_object().field("state", state).field("text", text).end_object();
    return json.take();
}

std::string feed_json(std::string_view symbol, std::string_view state, std::string_view text)
{
    common::JsonWriter json;
    json.begin_object().field("symbol", symbol).field("state", state).field("text", text).end_object();
    return json.take();
}

void append_tick_json(std::string& out, const common::Tick& tick)
{
    out += "{\"symbol\":";
    common::append_json_string(out, tick.symbol);
    out += ",\"t\":";
    common::append_json_integer(out, tick.t_ms);
    out += ",\"price\":";
    common::append_json_number(out, tick.price);
    out += ",\"size\":";
    common::append_json_number(out, tick.size);
    out += ",\"side\":";
    // side is an int8_t. Passing it as an integer writes -1, 0 or 1, not a character.
    common::append_json_integer(out, tick.side);
    out += '}';
}

std::string tick_json(const common::Tick& tick)
{
    std::string out;
    // Room for a typical payload, so the hot path allocates once per tick.
    out.reserve(96);
    append_tick_json(out, tick);
    return out;
}

} // namespace pemola::events
