/*
 * Copies of a Reply share one State, whose atomic flag lets only the first answer reach the sink
 * and whose destructor, run when the last copy goes, sends the fallback error.
 */
#include "host/reply.h"

#include <atomic>

namespace pemola::host {

struct Reply::State {
    Sink sink;
    std::atomic<bool> answered { false };

    void send(bool ok, std::string body)
    {
        if (answered.exchange(true))
            return;
        if (sink)
            sink(ok, std::move(body));
        sink = nullptr;
    }

    ~State() { send(false, "the command ended without an answer"); }
};

Reply::Reply(Sink sink) : m_state(std::make_shared<State>()) { m_state->sink = std::move(sink); }

void Reply::ok(std::string json_text)
{
    // A default-constructed Reply has no State, so this does nothing.
    if (m_state)
        m_state->send(true, std::move(json_text));
}

void Reply::error(std::string text)
{
    if (m_state)
        m_state->send(false, std::move(text));
}

bool Reply::answered() const { return m_state && m_state->answered.load(); }

} // namespace pemola::host
