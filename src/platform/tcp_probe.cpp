/*
 * Resolves the host, then tries a non-blocking connect to the first address only and waits with
 * poll for it to finish within the time-out. FileDescriptor closes the socket whichever way
 * connect_within returns.
 */
#include "platform/tcp_probe.h"

#include <cerrno>
#include <memory>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pemola::platform {
namespace {

struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

bool connect_within(addrinfo const& address, std::chrono::milliseconds timeout)
{
    FileDescriptor socket { ::socket(
        address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol) };
    if (socket.fd < 0)
        return false;
    // A non-blocking connect may succeed at once; otherwise EINPROGRESS means it goes on in the
    // background.
    if (::connect(socket.fd, address.ai_addr, address.ai_addrlen) == 0)
        return true;
    if (errno != EINPROGRESS)
        return false;

    auto const deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Rounding up keeps a remainder below one millisecond from becoming a zero poll wait, and
        // after an EINTR the wait shrinks to what is left before the deadline.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd waiting { socket.fd, POLLOUT, 0 };
        int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        break;
    }
    int failure = 0;
    socklen_t length = sizeof failure;
    // Writability only says the attempt has ended; SO_ERROR tells whether the connection was
    // accepted or refused.
    if (::getsockopt(socket.fd, SOL_SOCKET, SO_ERROR, &failure, &length) != 0)
        return false;
    return failure == 0;
}

} // namespace

bool probe_port(std::string const& host, std::uint16_t port, std::chrono::milliseconds timeout)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || found == nullptr)
        return false;
    std::unique_ptr<addrinfo, void (*)(addrinfo*)> addresses(found, ::freeaddrinfo);
    // Only the first address counts: a service that listens on a later one does not answer.
    return connect_within(*addresses, timeout);
}

} // namespace pemola::platform
