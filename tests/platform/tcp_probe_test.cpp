/*
 * Tests probe_port against loopback TCP sockets made by LoopbackSocket, which binds to a port the
 * kernel picks and listens only when asked. A listening socket must answer true and a bound but
 * non-listening one false. An empty host must answer false, as must a listener whose accept queue
 * is already full, and an IPv6 literal must reach an IPv6 listener. The sockets are closed when
 * each LoopbackSocket goes out of scope.
 */
#include "platform/tcp_probe.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace pemola::platform {
namespace {

// A TCP socket bound to a loopback port; listening or not, as the case needs.
class LoopbackSocket {
public:
    // The zeroed address leaves the port at 0, so bind takes any free port and getsockname reads
    // back which one it was.
    LoopbackSocket(int family, bool listening, int backlog = 16)
    {
        m_fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (family == AF_INET6) {
            sockaddr_in6 address {};
            address.sin6_family = AF_INET6;
            address.sin6_addr = in6addr_loopback;
            // Bind fails where the family has no loopback; m_bound records this so tests can
            // assert or skip.
            m_bound = ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            socklen_t length = sizeof address;
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
            // The port comes back in network byte order.
            m_port = ntohs(address.sin6_port);
        } else {
            sockaddr_in address {};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            m_bound = ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            socklen_t length = sizeof address;
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
            m_port = ntohs(address.sin_port);
        }
        // A socket that is not listening makes connections to its port be refused while still
        // holding the port.
        if (m_bound && listening)
            ::listen(m_fd, backlog);
    }
    // Clients are closed before the listening socket, and only the listener's own descriptor is
    // m_fd.
    ~LoopbackSocket()
    {
        for (int fd : m_clients)
            ::close(fd);
        ::close(m_fd);
    }

    bool bound() const { return m_bound; }
    std::uint16_t port() const { return m_port; }

    // Fills the accept queue with connections nobody accepts, so further handshakes go unanswered.
    void fill_accept_queue()
    {
        // Four connects are made on non-blocking sockets, so each returns at once instead of
        // waiting on a handshake that may never complete.
        for (int i = 0; i < 4; ++i) {
            int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            sockaddr_in address {};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            // Clients always use IPv4 loopback, so this is meant for AF_INET listeners only.
            address.sin_port = htons(m_port);
            ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
            // Keeping the descriptors keeps the queued connections alive until the destructor.
            m_clients.push_back(fd);
        }
    }

private:
    int m_fd = -1;
    bool m_bound = false;
    std::uint16_t m_port = 0;
    std::vector<int> m_clients;
};

TEST(ProbePort, AnswersWhetherTheConnectionIsAccepted)
{
    LoopbackSocket listening(AF_INET, true);
    // Bound but not listening: the port is ours, so nothing else can answer on it meanwhile.
    LoopbackSocket refusing(AF_INET, false);
    ASSERT_TRUE(listening.bound());
    ASSERT_TRUE(refusing.bound());

    EXPECT_TRUE(probe_port("127.0.0.1", listening.port()));
    // Connecting to a bound port with no listener is refused.
    EXPECT_FALSE(probe_port("127.0.0.1", refusing.port()));
}

TEST(ProbePort, HostThatDoesNotResolveIsNotAnswering)
{
    LoopbackSocket listening(AF_INET, true);
    // An empty host does not resolve, so the live listener on the port is never reached.
    EXPECT_FALSE(probe_port("", listening.port()));
}

TEST(ProbePort, HandshakeThatNeverCompletesTimesOut)
{
    // Backlog 0 gives the smallest accept queue the kernel allows.
    LoopbackSocket full(AF_INET, true, 0);
    ASSERT_TRUE(full.bound());
    full.fill_accept_queue();
    // The probe's handshake is never answered, so it must give up on its own timeout and answer
    // false.
    EXPECT_FALSE(probe_port("127.0.0.1", full.port()));
}

TEST(ProbePort, Ipv6LiteralIsUsedDirectly)
{
    LoopbackSocket listening(AF_INET6, true);
    // A failed bind means the host has no IPv6 loopback, so the test is skipped rather than
    // failed.
    if (!listening.bound())
        GTEST_SKIP() << "no IPv6 loopback here";
    EXPECT_TRUE(probe_port("::1", listening.port()));
}

} // namespace
} // namespace pemola::platform
