#pragma once
// Paced sending for the application benchmark's tick sources (the control window and the fake TWS):
// `count` items at `rate_per_s`, handed out in steps of one millisecond, as a busy feed delivers
// them. Each step sends every item that has come due since the last one.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

namespace pemola::bench {

// Wall-clock milliseconds with a fraction, the clock the page's Date.now() reads.
inline double unix_ms()
{
    using namespace std::chrono;
    return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

// Calls send(i) for i = 0 .. count - 1, item i no earlier than i / rate_per_s after the start.
template <class Send> void send_paced(std::int64_t count, double rate_per_s, Send send)
{
    using namespace std::chrono;
    const auto start = steady_clock::now();
    std::int64_t sent = 0;
    for (auto step = start; sent < count; step += milliseconds(1)) {
        std::this_thread::sleep_until(step);
        const double elapsed_s = duration<double>(steady_clock::now() - start).count();
        const auto due = std::min(count, static_cast<std::int64_t>(elapsed_s * rate_per_s) + 1);
        for (; sent < due; ++sent)
            send(sent);
    }
}

} // namespace pemola::bench
