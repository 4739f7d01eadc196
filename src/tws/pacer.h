#pragma once
// Keeps outgoing messages within TWS's rate limit: at most `max_messages` in any window of
// `window` length. TWS disconnects a client that sends more than 50 a second, so the client keeps
// a margin below that. Pure: the caller passes the time in.

#include <chrono>
#include <cstddef>
#include <vector>

namespace pemola::tws {

class Pacer {
public:
    using Clock = std::chrono::steady_clock;

    Pacer(std::size_t max_messages, Clock::duration window);

    // The earliest moment at or after `now` when one more message may go.
    Clock::time_point next_slot(Clock::time_point now) const;
    // Notes that a message went at `sent` (not earlier than any moment noted before).
    void record(Clock::time_point sent);

private:
    // The send times of the last `max_messages` messages, as a ring.
    std::vector<Clock::time_point> m_sent;
    std::size_t m_oldest = 0;
    std::size_t m_max_messages;
    Clock::duration m_window;
};

} // namespace pemola::tws
