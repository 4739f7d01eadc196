#pragma once
// Internal: the byte stream under the client: connect to a host and port, read, write, close.
// Knows nothing of messages or time; the client core closes it to end whatever is in flight.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace pemola::tws::detail {

// Whether a connection to `peer` gets TCP keep-alive probes: every host but this machine itself,
// where a dead peer is seen at once.
bool wants_keep_alive(asio::ip::address const& peer);

class ByteStream {
public:
    explicit ByteStream(asio::any_io_executor executor);

    // The host's addresses, in the order the system's name resolution gives them (an address
    // literal is used as it is).
    asio::awaitable<std::pair<std::error_code, std::vector<asio::ip::tcp::endpoint>>> resolve(
        std::string host, std::uint16_t port);
    // Connects to one address; a peer on another machine gets keep-alive probes, so a connection
    // whose far end vanished without a word is noticed within about half a minute. After a failure
    // or a close, another address may be tried.
    asio::awaitable<std::error_code> connect(asio::ip::tcp::endpoint endpoint);
    asio::awaitable<std::pair<std::error_code, std::size_t>> read_some(std::span<char> buffer);
    // Writes all of `bytes`, which must stay alive until it completes.
    asio::awaitable<std::error_code> write(std::string_view bytes);
    // Ends the resolve, connect, read or write in flight (they complete with an error) and closes
    // the socket. Safe to call more than once.
    void close();

private:
    asio::ip::tcp::resolver m_resolver;
    asio::ip::tcp::socket m_socket;
};

} // namespace pemola::tws::detail
