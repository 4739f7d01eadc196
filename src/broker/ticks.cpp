#include "broker/ticks.h"

#include "common/exiting.h"
#include "events/events.h"

#include <chrono>

namespace pemola::broker {

std::int64_t system_time_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

asio::awaitable<void> forward_ticks(runtime::Receiver<Tick> ticks)
{
    for (;;) {
        auto next = ticks.receive();
        std::optional<Tick> tick = co_await std::move(next);
        if (!tick || common::is_exiting())
            co_return;
        try {
            events::emit_tick(*tick);
        } catch (...) {
            // A tick that cannot reach the windows is lost; the next one may.
        }
    }
}

} // namespace pemola::broker
