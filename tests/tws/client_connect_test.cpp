#include "client_harness.h"
#include "support/user_locale.h"
#include "tws/byte_stream.h"

#include <asio/ip/tcp.hpp>

#include <functional>

#include <sys/socket.h>

namespace pemola::tws::testing {
namespace {

using fake::FakeTws;

TEST(ClientConnect, ReadyAtNextValidIdWhateverTheOrder)
{
    struct Case {
        std::string name;
        int server_version;
        bool next_id_before_accounts;
    };
    std::vector<Case> const cases {
        { "163, accounts first", 163, false },
        { "178, accounts first", 178, false },
        { "178, next id first", 178, true },
        { "157, the oldest spoken", 157, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTws::Options options;
        options.server_version = c.server_version;
        options.next_id_before_accounts = c.next_id_before_accounts;
        FakeTws tws(options);
        ClientHarness harness;
        auto client = harness.connected(tws);
        EXPECT_TRUE(client->is_connected());
        auto const starts = tws.requests(fake::request::start_api);
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts[0].fields, (std::vector<std::string> { "2", "17", "" }));
        harness.run(client->shutdown());
        EXPECT_FALSE(client->is_connected());
    }
}

// A port with nothing listening on it.
std::uint16_t closed_port()
{
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    return acceptor.local_endpoint().port();
}

TEST(ClientConnect, FailuresSayWhatHappenedWithoutTheHost)
{
    struct Case {
        std::string name;
        std::function<void(FakeTws&)> setup;
        bool closed_port;
        std::vector<std::string> expected_parts;
        bool waits_for_the_limit = false;
    };
    std::vector<Case> const cases {
        { "nothing listens", [](FakeTws&) {}, true, { "Connection refused" } },
        { "closed during the handshake", [](FakeTws& tws) { tws.set_close_on_hello(true); }, false,
            { "unexpected eof" } },
        { "client id in use", [](FakeTws& tws) { tws.refuse_client_id_for(std::chrono::minutes(1)); }, false,
            { "TWS error 326", "is already in use" } },
        { "accepts and stays silent", [](FakeTws& tws) { tws.set_silent(true); }, false, { "within 0.5 s" }, true },
        { "server version too old", [](FakeTws& tws) { tws.set_server_version(151); }, false,
            { "server version 151" } },
        { "server version too new", [](FakeTws& tws) { tws.set_server_version(190); }, false,
            { "server version 190" } },
        { "another program answers the greeting", [](FakeTws& tws) { tws.set_hello({ "HTTP/1.1 400 Bad Request" }); },
            false, { "protocol error: handshake answer", "server version" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTws tws;
        c.setup(tws);
        ClientHarness harness;
        auto const address = c.closed_port ? "127.0.0.1:" + std::to_string(closed_port()) : tws.address();
        Options const options = harness.short_limits();
        auto connect = Client::connect(harness.executor(), address, 17, options);
        // Only the connect's deadline waits on the clock.
        auto const client = c.waits_for_the_limit
            ? harness.run_to_limit(harness.start(std::move(connect)), 1, options.connect_timeout)
            : harness.run(std::move(connect));
        ASSERT_FALSE(client);
        for (auto const& part : c.expected_parts) {
            EXPECT_NE(client.error().find(part), std::string::npos) << client.error();
        }
        EXPECT_EQ(client.error().find("127.0.0.1"), std::string::npos) << client.error();
    }
}

// The layers above tell a closed port (TWS not started yet) from other failures by these texts, so
// they must not follow the user's language as the system's own error texts do.
TEST(ClientConnect, FailureTextsAreTheSameInEveryLocale)
{
    for (std::string const name : { "de_DE.UTF-8", "fr_FR.UTF-8", "tr_TR.UTF-8", "de_DE" }) {
        SCOPED_TRACE(name);
        pemola::testing::UserLocale locale(name);
        if (!locale.active())
            GTEST_SKIP() << "cannot build the locale " << name;
        ClientHarness harness;
        auto const client = harness.connect("127.0.0.1:" + std::to_string(closed_port()), 17, harness.short_limits());
        ASSERT_FALSE(client);
        EXPECT_EQ(client.error(), "Connection refused");
    }
}

TEST(ClientConnect, AFailedConnectionIsNotRetried)
{
    FakeTws tws;
    tws.set_close_on_hello(true);
    ClientHarness harness;
    ASSERT_FALSE(harness.connect(tws.address(), 17, harness.on_manual_clock()));
    // Nobody holds this client: no reconnection pause waits, however far the clock goes.
    EXPECT_EQ(harness.clock.sleepers(), 0u);
    harness.clock.advance(1h);
    EXPECT_EQ(tws.connections_accepted(), 1);
}

TEST(ClientConnect, Ipv6Literals)
{
    FakeTws::Options options;
    options.listen_address = "::1";
    std::unique_ptr<FakeTws> tws;
    try {
        tws = std::make_unique<FakeTws>(options);
    } catch (std::exception const&) {
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    ClientHarness harness;
    // A dropped client's socket closes a moment later, on the harness's threads: each address
    // connects with its own client id so that the fake never sees the second as a duplicate.
    int client_id = 17;
    for (auto const& address : { "[::1]:" + std::to_string(tws->port()), "::1:" + std::to_string(tws->port()) }) {
        SCOPED_TRACE(address);
        auto const client = harness.connect(address, client_id++);
        ASSERT_TRUE(client) << client.error();
        EXPECT_TRUE((*client)->is_connected());
    }
}

// A listener whose queue is full and never accepted from: the system drops further connection
// requests to it unanswered, as a network that silently drops an address family does.
class Hole {
public:
    Hole() : m_acceptor(m_io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0))
    {
        m_acceptor.listen(0);
        for (int i = 0; i < 4; ++i) {
            auto& socket = m_filling.emplace_back(m_io);
            socket.open(asio::ip::tcp::v4());
            socket.non_blocking(true);
            // Asio's own connect waits for the answer even on a non-blocking socket.
            auto const target = endpoint();
            ::connect(socket.native_handle(), target.data(), static_cast<socklen_t>(target.size()));
        }
    }
    asio::ip::tcp::endpoint endpoint() const { return m_acceptor.local_endpoint(); }

private:
    asio::io_context m_io;
    asio::ip::tcp::acceptor m_acceptor;
    std::vector<asio::ip::tcp::socket> m_filling;
};

TEST(ClientConnect, AnAddressThatSwallowsTheConnectLeavesTimeForTheNext)
{
    Hole hole;
    FakeTws tws;
    auto const loopback = asio::ip::make_address("127.0.0.1");
    struct Case {
        std::string name;
        std::vector<asio::ip::tcp::endpoint> addresses;
        // How far the clock moves at each step, and how many tasks wait on it meanwhile: the
        // connect's deadline, with the time given to the address tried, when it is not the last.
        std::vector<std::pair<runtime::Clock::Duration, std::size_t>> steps;
        bool connects;
    };
    std::vector<Case> const cases {
        { "the first swallows, the second is TWS", { hole.endpoint(), { loopback, tws.port() } }, { { 3s, 2 } }, true },
        { "two swallow, the third is TWS", { hole.endpoint(), hole.endpoint(), { loopback, tws.port() } },
            { { 2s, 2 }, { 2s, 2 } }, true },
        { "every one swallows", { hole.endpoint(), hole.endpoint() }, { { 3s, 2 }, { 3s, 1 } }, false },
    };
    int client_id = 17;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ClientHarness harness;
        Options options = harness.on_manual_clock();
        options.connect_timeout = 6s;
        options.addresses = [&](std::string const&, std::uint16_t) { return c.addresses; };
        auto pending = harness.start(Client::connect(harness.executor(), tws.address(), client_id++, options));
        for (auto const& [step, sleepers] : c.steps) {
            ASSERT_TRUE(harness.clock.wait_for_sleepers(sleepers, patience));
            harness.clock.advance(step - 1ms);
            ASSERT_EQ(harness.clock.sleepers(), sleepers) << "an address was given up early";
            harness.clock.advance(1ms);
        }
        ASSERT_EQ(pending.wait_for(patience), std::future_status::ready);
        auto const client = pending.get();
        if (c.connects) {
            ASSERT_TRUE(client) << client.error();
            EXPECT_TRUE((*client)->is_connected());
        } else {
            ASSERT_FALSE(client);
            EXPECT_NE(client.error().find("within 6 s"), std::string::npos) << client.error();
        }
    }
}

// "localhost" may resolve to ::1 before 127.0.0.1 while TWS listens on IPv4 only: the socket that
// failed on the IPv6 address cannot be reused for the IPv4 one.
TEST(ClientConnect, AnIpv6AddressThatRefusesLeavesTheNextIpv4AddressItsOwnSocket)
{
    asio::ip::tcp::endpoint refusing;
    try {
        asio::io_context io;
        asio::ip::tcp::acceptor closed(io, asio::ip::tcp::endpoint(asio::ip::make_address("::1"), 0));
        refusing = closed.local_endpoint();
    } catch (std::exception const&) {
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    FakeTws tws;
    ClientHarness harness;
    Options options = fast_options();
    options.addresses = [&](std::string const&, std::uint16_t) {
        return std::vector<asio::ip::tcp::endpoint> { refusing, { asio::ip::make_address("127.0.0.1"), tws.port() } };
    };
    auto const client = harness.connect(tws.address(), 17, options);
    ASSERT_TRUE(client) << client.error();
    EXPECT_TRUE((*client)->is_connected());
}

TEST(ClientConnect, KeepAliveForEveryPeerButThisMachine)
{
    struct Case {
        char const* address;
        bool keep_alive;
    };
    Case const cases[] = {
        { "127.0.0.1", false },
        { "127.8.9.10", false },
        { "::1", false },
        { "::ffff:127.0.0.1", false },
        { "192.168.1.20", true },
        { "10.0.0.5", true },
        { "::ffff:192.168.1.20", true },
        { "fe80::1", true },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(detail::wants_keep_alive(asio::ip::make_address(c.address)), c.keep_alive) << c.address;
    }
}

TEST(ClientConnect, UnresolvableHostFailsWithoutNamingIt)
{
    ClientHarness harness;
    auto const client = harness.connect("no-such-host.invalid:7496");
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error().find("no-such-host"), std::string::npos) << client.error();
}

} // namespace
} // namespace pemola::tws::testing
