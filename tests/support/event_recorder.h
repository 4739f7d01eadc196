/*
 * Collects events in place of the windows while an EventRecorder lives: its constructor installs a
 * sink with events::set_sink and its destructor sets the sink back to null. The sink may be called
 * on other threads, so every access to the list goes through one mutex, and each new event
 * notifies waiters in wait_for_count. Tests read the list with events(), drain it with take(), and
 * compare against RecordedEvent values such as those built by status_event.
 */
#pragma once
// Catches every event the back end emits (status, feed, tick) while it lives, in place of the
// windows.

#include "events/events.h"
#include "support/waiting.h"

#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace pemola::testing {

// Defaulted equality lets tests compare recorded lists with EXPECT_EQ.
struct RecordedEvent {
    std::string name;
    std::string payload;
    bool operator==(const RecordedEvent&) const = default;
};

// gtest finds this PrintTo to show events in failure messages.
inline void PrintTo(const RecordedEvent& event, std::ostream* out) { *out << event.name << ' ' << event.payload; }

// Builds the payload with the same events::status_json the back end uses, so it compares equal to
// a recorded status.
inline RecordedEvent status_event(std::string_view state, std::string_view text)
{
    return { "status", events::status_json(state, text) };
}

class EventRecorder {
public:
    EventRecorder()
    {
        // The sink captures this, so it must not outlive the recorder; the notify wakes
        // wait_for_count.
        events::set_sink([this](std::string_view name, std::string payload) {
            std::lock_guard lock(m_mutex);
            m_events.push_back({ std::string(name), std::move(payload) });
            m_changed.notify_all();
        });
    }
    ~EventRecorder() { events::set_sink(nullptr); }
    EventRecorder(const EventRecorder&) = delete;
    EventRecorder& operator=(const EventRecorder&) = delete;

    std::vector<RecordedEvent> events() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    // The events since the last call.
    std::vector<RecordedEvent> take()
    {
        std::lock_guard lock(m_mutex);
        // Leaves the list empty, so a later take() or wait_for_count counts only newer events.
        return std::exchange(m_events, {});
    }
    bool wait_for_count(std::size_t count) const
    {
        std::unique_lock lock(m_mutex);
        // Gives false if fewer than count events are held once patience runs out.
        return m_changed.wait_for(lock, patience, [&] { return m_events.size() >= count; });
    }

private:
    // Mutable so the const events() and wait_for_count can lock and wait.
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<RecordedEvent> m_events;
};

} // namespace pemola::testing
