#pragma once
// Internal to the fake TWS: one accepted connection with its write queue, and the framing helpers
// its server and its replies share.

#include "tws/fake/fake_tws.h"

#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/write.hpp>

#include <atomic>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pemola::tws::fake::detail {

// One framed message of these fields.
std::string frame(std::vector<std::string> const& fields);
// Writes a failed task's exception to standard error.
void log_failure(std::exception_ptr error);

// Lives on the fake's thread; `send` and `close` may be called from any thread.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(asio::ip::tcp::socket socket_, int index_, int server_version_,
        std::shared_ptr<std::atomic<bool> const> frozen_)
        : socket(std::move(socket_)), index(index_), server_version(server_version_), frozen(std::move(frozen_))
    {
    }

    // Any thread. Dropped while the server is frozen: a hung TWS answers nothing.
    void send(std::string bytes)
    {
        if (frozen->load()) {
            return;
        }
        asio::post(socket.get_executor(), [self = shared_from_this(), bytes = std::move(bytes)]() mutable {
            if (self->closed) {
                return;
            }
            self->out.push_back(std::move(bytes));
            self->write_next();
        });
    }

    void close(bool after_flush)
    {
        asio::post(socket.get_executor(), [self = shared_from_this(), after_flush] {
            if (after_flush && (self->writing || !self->out.empty())) {
                self->close_when_flushed = true;
                return;
            }
            self->close_now();
        });
    }

    void close_now()
    {
        closed = true;
        out.clear();
        std::error_code ignored;
        socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        socket.close(ignored);
    }

    asio::ip::tcp::socket socket;
    int index;
    int server_version;
    std::shared_ptr<std::atomic<bool> const> frozen;
    bool closed = false;
    std::optional<int> client_id; // once its START_API is accepted

private:
    void write_next()
    {
        if (writing || out.empty() || closed) {
            return;
        }
        writing = true;
        asio::async_write(
            socket, asio::buffer(out.front()), [self = shared_from_this()](std::error_code error, std::size_t) {
                self->writing = false;
                if (error || self->closed) {
                    return;
                }
                self->out.pop_front();
                if (self->out.empty() && self->close_when_flushed) {
                    self->close_now();
                    return;
                }
                self->write_next();
            });
    }

    std::deque<std::string> out;
    bool writing = false;
    bool close_when_flushed = false;
};

} // namespace pemola::tws::fake::detail
