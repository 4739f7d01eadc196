#pragma once
// Calls a command through the dispatcher and waits for its one reply.

#include "app/dispatcher.h"
#include "host/invocation.h"

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>

namespace pemola::app::testing {

struct Answer {
    bool handled = false;
    bool ok = false;
    std::string body; // JSON text on success, the error text on failure

    static Answer success(std::string json) { return { true, true, std::move(json) }; }
    static Answer failure(std::string text) { return { true, false, std::move(text) }; }
    bool operator==(const Answer&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Answer& a)
{
    return out << (a.handled ? (a.ok ? "ok " : "error ") : "not handled ") << a.body;
}

// Hands the call to the dispatcher, as the page does, without waiting for its reply; nothing when
// the dispatcher did not take it.
inline std::optional<std::future<Answer>> send_call(
    std::string command, std::optional<std::string> args_json, std::string window = "main")
{
    auto replies = std::make_shared<std::promise<Answer>>();
    auto answered = replies->get_future();
    host::Invocation invocation { std::move(command), std::move(args_json), std::move(window),
        host::Reply([replies](bool ok, std::string body) {
            replies->set_value({ true, ok, std::move(body) });
        }) };
    if (!invoke_handler(invocation))
        return std::nullopt;
    invocation = {}; // the dispatcher's copy is the one that answers
    return answered;
}

inline Answer call(std::string command, std::optional<std::string> args_json, std::string window = "main")
{
    auto answered = send_call(std::move(command), std::move(args_json), std::move(window));
    if (!answered)
        return Answer {};
    if (answered->wait_for(std::chrono::seconds(20)) != std::future_status::ready)
        return Answer::failure("<no reply>");
    return answered->get();
}

// Restores the process-wide body table after a test that changes it.
class SavedBodies {
public:
    SavedBodies() : m_saved(command_bodies()) { }
    ~SavedBodies() { command_bodies() = m_saved; }

private:
    CommandBodies m_saved;
};

} // namespace pemola::app::testing
