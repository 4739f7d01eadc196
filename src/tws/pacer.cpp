#include "tws/pacer.h"

#include <algorithm>

namespace pemola::tws {

Pacer::Pacer(std::size_t max_messages, Clock::duration window)
    : m_max_messages(std::max<std::size_t>(max_messages, 1)), m_window(window)
{
    m_sent.reserve(m_max_messages);
}

Pacer::Clock::time_point Pacer::next_slot(Clock::time_point now) const
{
    if (m_sent.size() < m_max_messages) {
        return now;
    }
    // The message `max_messages` back must have left the window before another one may go.
    return std::max(now, m_sent[m_oldest] + m_window);
}

void Pacer::record(Clock::time_point sent)
{
    if (m_sent.size() < m_max_messages) {
        m_sent.push_back(sent);
        return;
    }
    m_sent[m_oldest] = sent;
    m_oldest = (m_oldest + 1) % m_max_messages;
}

} // namespace pemola::tws
