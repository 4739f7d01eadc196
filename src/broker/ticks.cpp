#include "broker/ticks.h"

#include "common/exiting.h"
#include "events/events.h"

namespace pemola::broker {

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
