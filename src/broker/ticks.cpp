#include "broker/ticks.h"

#include "common/exiting.h"
#include "common/json_writer.h"

#include <chrono>

namespace pemola::broker {

std::int64_t system_time_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void append_tick_json(std::string& out, const Tick& tick)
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
    common::append_json_integer(out, tick.side);
    out += '}';
}

std::string tick_json(const Tick& tick)
{
    std::string out;
    // Room for a typical payload, so the hot path allocates once per tick.
    out.reserve(96);
    append_tick_json(out, tick);
    return out;
}

asio::awaitable<void> forward_ticks(runtime::Receiver<Tick> ticks, TickEmitter emit)
{
    for (;;) {
        auto next = ticks.receive();
        std::optional<Tick> tick = co_await std::move(next);
        if (!tick || common::is_exiting())
            co_return;
        try {
            emit(tick_json(*tick));
        } catch (...) {
            // A tick that cannot reach the windows is lost; the next one may.
        }
    }
}

} // namespace pemola::broker
