#pragma once
// The events of one main-loop turn, collected from any thread for one delivery to the pages: a JSON
// array of [name, payload] items in the order they were added.

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace pemola::host::detail {

class EventBatch {
public:
    // Appends one event; true when the batch was empty, so that the caller schedules a delivery.
    bool add(std::string_view event, std::string_view payload_json);
    // The batch so far as a JSON array text, leaving the batch empty; nullptr when nothing was
    // added since the last take. The text is handed over, not copied: a burst of trades makes
    // batches of megabytes.
    std::unique_ptr<std::string> take();
    // A taken text once delivered: its storage holds a later batch (the largest one given back,
    // up to kept_bytes), so that a burst does not allocate and free megabytes on every turn.
    void give_back(std::unique_ptr<std::string> text);

    static constexpr std::size_t kept_bytes = 8 * 1024 * 1024;

private:
    std::mutex m_mutex;
    std::string m_items; // "[" and the "[name,payload]" items joined by commas; take() closes it
    std::unique_ptr<std::string> m_spare;
};

} // namespace pemola::host::detail
