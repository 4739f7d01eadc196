#pragma once
// The events collected from any thread for one delivery to the pages: a JSON array of
// [name, payload] items in the order they were added. At most max_in_flight deliveries are on
// their way at a time: events that come while that many are still unanswered wait for a reply and
// go together in the next, so that a burst makes a bounded number of large calls into the pages
// rather than one per main-loop turn, while an event that finds room is delivered at once.

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace pemola::host::detail {

class EventBatch {
public:
    // Appends one event; true when the caller is to schedule a delivery: the batch was empty and
    // there is room for another delivery in flight.
    bool add(std::string_view event, std::string_view payload_json);
    // The batch so far as a JSON array text, leaving the batch empty; nullptr when nothing was
    // added since the last take. The text is handed over, not copied: a burst of trades makes
    // batches of megabytes. A delivery is in flight from its take until its delivered().
    std::unique_ptr<std::string> take();
    // The oldest delivery in flight has reached the pages; true when events wait that no add()
    // asked a delivery for, so that the caller delivers them at once.
    bool delivered();

    // Two: while the pages take one batch, the next one already waits in the web process, so that
    // a page never idles for the round trip through the main loop; the events behind those two
    // gather here.
    static constexpr int max_in_flight = 2;
    // A taken text once delivered: its storage holds a later batch (the largest one given back,
    // up to kept_bytes), so that a burst does not allocate and free megabytes on every turn.
    void give_back(std::unique_ptr<std::string> text);

    static constexpr std::size_t kept_bytes = 8 * 1024 * 1024;

private:
    std::mutex m_mutex;
    std::string m_items; // "[" and the "[name,payload]" items joined by commas; take() closes it
    std::unique_ptr<std::string> m_spare;
    int m_in_flight = 0;
    bool m_asked = false; // a delivery was asked for and has not taken the batch yet
};

} // namespace pemola::host::detail
