/*
 * Wraps one resolver and one TCP socket on the same executor, and turns each completion into an
 * error code value, through as_tuple, instead of an exception. resolve gives a list of endpoints
 * that the caller tries one by one with connect, each attempt first closing what the last one
 * left. Once connected, read_some and write move bytes. close cancels the resolver and tears the
 * socket down, so any operation in flight finishes with an error.
 */
#include "tws/byte_stream.h"

#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <netinet/in.h>
#include <netinet/tcp.h>

namespace pemola::tws::detail {

namespace {

constexpr auto use_tuple = asio::experimental::as_tuple(asio::use_awaitable);

// Probes start after 10 s of silence, then every 5 s; after 3 unanswered the connection is dead.
using KeepIdle = asio::detail::socket_option::integer<IPPROTO_TCP, TCP_KEEPIDLE>;
using KeepInterval = asio::detail::socket_option::integer<IPPROTO_TCP, TCP_KEEPINTVL>;
using KeepCount = asio::detail::socket_option::integer<IPPROTO_TCP, TCP_KEEPCNT>;

// A failure to set any option is ignored: the connection still works, only without the probes.
void turn_keep_alive_on(asio::ip::tcp::socket& socket)
{
    std::error_code ignored;
    socket.set_option(asio::socket_base::keep_alive(true), ignored);
    socket.set_option(KeepIdle(10), ignored);
    socket.set_option(KeepInterval(5), ignored);
    socket.set_option(KeepCount(3), ignored);
}

} // namespace

bool wants_keep_alive(asio::ip::address const& peer)
{
    // A v4-mapped IPv6 peer counts as loopback only in its IPv4 form, because the IPv6 loopback
    // check recognises ::1 alone.
    if (peer.is_v6() && peer.to_v6().is_v4_mapped()) {
        return !asio::ip::make_address_v4(asio::ip::v4_mapped, peer.to_v6()).is_loopback();
    }
    return !peer.is_loopback();
}

ByteStream::ByteStream(asio::any_io_executor executor) : m_resolver(executor), m_socket(executor) { }

asio::awaitable<std::pair<std::error_code, std::vector<asio::ip::tcp::endpoint>>> ByteStream::resolve(
    std::string host, std::uint16_t port)
{
    auto [error, results] = co_await m_resolver.async_resolve(
        host, std::to_string(port), asio::ip::resolver_base::numeric_service, use_tuple);
    std::vector<asio::ip::tcp::endpoint> endpoints;
    for (auto const& entry : results) {
        endpoints.push_back(entry.endpoint());
    }
    co_return std::pair { error, std::move(endpoints) };
}

asio::awaitable<std::error_code> ByteStream::connect(asio::ip::tcp::endpoint endpoint)
{
    std::error_code ignored;
    m_socket.close(ignored); // what an earlier address left
    auto [error] = co_await m_socket.async_connect(endpoint, use_tuple);
    if (!error) {
        // Turns off Nagle's delay, so each small message leaves at once instead of waiting to be
        // merged with the next.
        m_socket.set_option(asio::ip::tcp::no_delay(true), ignored);
        if (wants_keep_alive(endpoint.address())) {
            turn_keep_alive_on(m_socket);
        }
    }
    co_return error;
}

asio::awaitable<std::pair<std::error_code, std::size_t>> ByteStream::read_some(std::span<char> buffer)
{
    auto [error, count] = co_await m_socket.async_read_some(asio::buffer(buffer.data(), buffer.size()), use_tuple);
    co_return std::pair { error, count };
}

asio::awaitable<std::error_code> ByteStream::write(std::string_view bytes)
{
    auto [error, count] = co_await asio::async_write(m_socket, asio::buffer(bytes.data(), bytes.size()), use_tuple);
    co_return error;
}

void ByteStream::close()
{
    m_resolver.cancel();
    std::error_code ignored;
    // Errors are ignored, so a second call, on a socket already closed, goes through without
    // failing.
    m_socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    m_socket.close(ignored);
}

} // namespace pemola::tws::detail
