/*
 * Builds the event array text under one mutex from any thread. The first add of an empty batch
 * asks for a delivery while fewer than two are in flight. take swaps the text out and counts it in
 * flight, and delivered frees a slot and asks again for events that were left waiting. give_back
 * keeps the largest returned buffer for reuse.
 */
#include "host/event_batch.h"

#include "common/json_writer.h"

namespace pemola::host::detail {

bool EventBatch::add(std::string_view event, std::string_view payload_json)
{
    std::lock_guard lock(m_mutex);
    const bool first = m_items.empty();
    m_items += first ? "[[" : ",[";
    common::append_json_string(m_items, event);
    m_items += ',';
    m_items += payload_json;
    m_items += ']';
    // With two deliveries in flight, the first event of a new batch returns false; delivered()
    // then finds it waiting and unasked and returns true.
    if (!first || m_in_flight >= max_in_flight)
        return false;
    m_asked = true;
    return true;
}

std::unique_ptr<std::string> EventBatch::take()
{
    std::unique_ptr<std::string> items;
    {
        std::lock_guard lock(m_mutex);
        if (m_items.empty())
            return nullptr;
        items = m_spare ? std::move(m_spare) : std::make_unique<std::string>();
        items->clear();
        // The swap leaves the spare's emptied storage in m_items, so the next batch grows into
        // space that is already allocated.
        items->swap(m_items);
        ++m_in_flight;
        m_asked = false;
    }
    *items += ']';
    return items;
}

bool EventBatch::delivered()
{
    std::lock_guard lock(m_mutex);
    if (m_in_flight > 0)
        --m_in_flight;
    if (m_items.empty() || m_asked)
        return false;
    m_asked = true;
    return true;
}

void EventBatch::give_back(std::unique_ptr<std::string> text)
{
    // Buffers grown past kept_bytes are freed instead of kept.
    if (!text || text->capacity() > kept_bytes)
        return;
    std::lock_guard lock(m_mutex);
    if (!m_spare || m_spare->capacity() < text->capacity())
        m_spare = std::move(text);
}

} // namespace pemola::host::detail
