#pragma once
// The answer to one command call from a page. Exactly one answer goes out per call: the first
// ok() or error() wins, later ones are ignored, and a Reply dropped without an answer answers an
// error so the page's promise never hangs. Safe to use and to drop on any thread.

#include <functional>
#include <memory>
#include <string>

namespace pemola::host {

class Reply {
public:
    // Receives (true, JSON text) for success or (false, error text) for failure, once.
    using Sink = std::function<void(bool ok, std::string body)>;

    Reply() = default;
    explicit Reply(Sink sink);

    void ok(std::string json_text);
    void error(std::string text);
    bool answered() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace pemola::host
