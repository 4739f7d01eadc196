/*
 * Tests the update check, from the choice of release down to the HTTP exchange. The decision tests
 * build an Updater by hand and give decide_update a manifest parsed from a JSON string, so they
 * need no server. The network tests use UpdateRig's HTTPS test server: each case installs replies
 * by path, builds an updater from the rig's settings and context, and runs check_for_update to
 * completion with runtime::block_on. outcome then reduces the result to one line. Local helpers
 * supply a loopback port with no listener, a tunnelling proxy that counts its tunnels, and a guard
 * that swaps the proxy environment variables and restores them afterwards.
 */
#include "runtime/runtime.h"
#include "update/check.h"
#include "update/release.h"
#include "update/update_rig.h"

#include <atomic>
#include <cstdlib>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace pemola::update {
namespace {

using namespace std::chrono_literals;
using testing::HttpsServer;
using testing::Reply;
using testing::UpdateRig;

// Release manifests for the decision, which needs no server.
std::string const signature = R"("signature":"c2ln")";
// JSON members spliced into the decision tests' manifests, giving a newer release its top-level
// package url and signature.
std::string const package_url = R"("url":"https://h/p.exe")";

// std::get throws if read_manifest returned its other alternative, so a manifest that cannot be
// read errors out of the test.
UpdateManifest manifest(std::string const& body) { return std::get<UpdateManifest>(read_manifest(body)); }

// Fixes the build to windows, x86_64 and nsis. Its platform keys are then windows-x86_64-nsis
// followed by windows-x86_64, in the order the fallback error text lists them.
Updater windows_updater(std::string_view running, bool allow_downgrades = false)
{
    Updater updater;
    updater.context.current_version = std::get<Version>(read_version(running));
    updater.settings.allow_downgrades = allow_downgrades;
    updater.os_word = "windows";
    updater.arch_word = "x86_64";
    updater.bundle_type = "nsis";
    return updater;
}

// An update is offered only when the offered version is newer. An equal version never is, and a
// lower one only with allow_downgrades. A prerelease of the running version counts as lower. A
// larger build suffix after + counts as newer with or without downgrades.
TEST(UpdateDecision, NewerReleasesOnly)
{
    struct Case {
        std::string_view running;
        std::string offered;
        bool downgrades;
        bool update;
    };
    Case const cases[] = {
        { "1.2.0", "1.2.0", false, false },
        { "1.2.0", "1.1.9", false, false },
        { "1.2.0", "1.1.9", true, true },
        { "1.2.0", "1.2.0", true, false },
        { "1.2.0+1", "1.2.0+2", true, true },
        { "1.2.0", "1.2.1-rc.1", false, true },
        { "1.2.0", "1.2.0-rc.1", false, false },
        { "1.2.0+1", "1.2.0+2", false, true },
        { "1.2.0-beta.3", "1.2.0", false, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.running) + " running, " + c.offered + " offered");
        auto decided = decide_update(windows_updater(c.running, c.downgrades),
            manifest(R"({"version":")" + c.offered + "\"," + package_url + "," + signature + "}"), std::nullopt);
        ASSERT_TRUE(decided) << decided.error().text();
        // The outer expected holds a failure; the inner optional is empty when there is no update.
        EXPECT_EQ(decided->has_value(), c.update);
    }
}

TEST(UpdateDecision, PicksThisBuildsPlatformEntry)
{
    struct Case {
        char const* name;
        std::string platforms;
        std::string url_or_error;
    };
    std::string const fallback =
        "None of the fallback platforms `[\"windows-x86_64-nsis\", \"windows-x86_64\"]` were found in the response "
        "`platforms` object";
    Case const cases[] = {
        { "plain key", R"({"windows-x86_64":{"url":"https://h/plain","signature":"s"}})", "https://h/plain" },
        { "bundle key first",
            R"({"windows-x86_64":{"url":"https://h/plain","signature":"s"},)"
            R"("windows-x86_64-nsis":{"url":"https://h/nsis","signature":"s"}})",
            "https://h/nsis" },
        { "another bundle only", R"({"windows-x86_64-msi":{"url":"https://h/msi","signature":"s"}})", fallback },
        { "empty", "{}", fallback },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto decided = decide_update(windows_updater("1.0.8"),
            manifest(R"({"version":"2.0.0",)" + package_url + "," + signature + R"(,"platforms":)" + c.platforms + "}"),
            std::nullopt);
        if (c.url_or_error.starts_with("https://")) {
            ASSERT_TRUE(decided && *decided) << (decided ? "no update" : decided.error().text());
            EXPECT_EQ((*decided)->download_url.href, c.url_or_error);
        } else {
            ASSERT_FALSE(decided);
            EXPECT_EQ(decided.error().kind(), UpdateErrorKind::FallbackPlatformsMissing);
            EXPECT_EQ(decided.error().text(), c.url_or_error);
        }
    }
}

// A release that is not newer gives no update and no error, even though its platforms object has
// no entry for this build.
TEST(UpdateDecision, AnOlderReleaseNeedsNoEntryForThisBuild)
{
    auto decided =
        decide_update(windows_updater("1.0.8"), manifest(R"({"version":"1.0.0","platforms":{}})"), std::nullopt);
    ASSERT_TRUE(decided);
    EXPECT_FALSE(decided->has_value());
}

TEST(UpdateDecision, ThisPlatformsKeys)
{
    Updater updater = windows_updater("1.0.8");
    updater.os_word = "linux";
    updater.bundle_type = "unknown";
    // An unknown bundle type gives only the os-arch key. A known one puts its bundle-specific key
    // first, ahead of that fallback.
    EXPECT_EQ(platform_keys(updater), std::vector<std::string> { "linux-x86_64" });
    updater.bundle_type = "deb";
    EXPECT_EQ(platform_keys(updater), (std::vector<std::string> { "linux-x86_64-deb", "linux-x86_64" }));
}

// The outcome of a check in one line: "none", "update 1.2.0", or the failure's text.
std::string outcome(std::expected<std::optional<AvailableUpdate>, UpdateError> const& checked)
{
    if (!checked)
        return checked.error().text();
    return *checked ? "update " + (*checked)->version : "none";
}

// Builds the updater from the rig's settings for these endpoints and from its context for the
// running version. A failure to build is returned as its text, so every case compares one string
// either way.
std::string check(UpdateRig const& rig, std::vector<std::string> const& endpoints, std::string_view running = "1.0.8")
{
    auto updater = build_updater(rig.settings(endpoints), rig.context(running));
    if (!updater)
        return updater.error().text();
    return outcome(runtime::block_on(check_for_update(*updater)));
}

Reply json(std::string body) { return Reply { .body = std::move(body) }; }
Reply redirect(std::string location)
{
    // A 302 carrying only a Location header and no body.
    return Reply { .status = 302, .headers = { { "Location", std::move(location) } } };
}

// A loopback port with nothing listening.
std::uint16_t closed_port()
{
    // Binding to port 0 lets the system pick a free port, which getsockname reads back. Closing
    // the socket without ever listening leaves nothing behind that port, so a connection there is
    // refused.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// An HTTP proxy on loopback that tunnels each CONNECT to the named port of 127.0.0.1.
class TunnelProxy {
public:
    TunnelProxy()
    {
        // Listens on loopback at a port the system picks. The acceptor thread gives each accepted
        // client its own tunnel thread. It stops when accept fails, which the destructor brings
        // about by shutting the listener down.
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 8);
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_acceptor = std::thread([this] {
            // m_tunnels is touched only by the acceptor thread until the destructor has joined it,
            // so it needs no lock.
            for (int client; (client = ::accept(m_listener, nullptr, nullptr)) >= 0;)
                m_tunnels.emplace_back([this, client] { tunnel(client); });
        });
    }
    ~TunnelProxy()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        // Joining the acceptor first means m_tunnels can no longer grow while the tunnel threads
        // are joined below.
        m_acceptor.join();
        for (auto& t : m_tunnels)
            t.join();
        ::close(m_listener);
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    int tunnels() const { return m_opened; }

private:
    void tunnel(int client)
    {
        std::string head;
        char c;
        // Reads the request head one byte at a time, until the blank line, 8192 bytes or end of
        // stream. No byte past the head is consumed here, so relay forwards everything that
        // follows.
        while (!head.ends_with("\r\n\r\n") && head.size() < 8192 && ::read(client, &c, 1) == 1)
            head += c;
        int server = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The target port is read after the first colon of the head, whatever host the head names,
        // and the tunnel always goes to loopback. For a head starting CONNECT h:4443 HTTP/1.1,
        // atoi reads 4443 and stops at the space.
        std::size_t colon = head.find(':');
        if (head.starts_with("CONNECT ") && colon != std::string::npos) {
            address.sin_port = htons(static_cast<std::uint16_t>(std::atoi(head.c_str() + colon + 1)));
            // Only a connect that succeeds is counted and answered with 200; otherwise both
            // sockets are closed without a reply.
            if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                ++m_opened;
                std::string_view ok = "HTTP/1.1 200 Connection established\r\n\r\n";
                (void)::write(client, ok.data(), ok.size());
                relay(client, server);
            }
        }
        ::close(server);
        ::close(client);
    }

    // Copies whatever arrives on either socket to the other. It stops when ten seconds pass with
    // nothing to read, when a read returns end of stream or an error, or when a write falls short.
    static void relay(int a, int b)
    {
        pollfd fds[2] = { { a, POLLIN, 0 }, { b, POLLIN, 0 } };
        char buffer[16384];
        while (::poll(fds, 2, 10'000) > 0) {
            for (int i = 0; i < 2; ++i) {
                if (!fds[i].revents)
                    continue;
                ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                if (n <= 0 || ::write(fds[1 - i].fd, buffer, static_cast<std::size_t>(n)) != n)
                    return;
            }
        }
    }

    int m_listener = -1;
    std::uint16_t m_port = 0;
    // Incremented on tunnel threads and read from the test thread, hence the atomic.
    std::atomic<int> m_opened { 0 };
    std::thread m_acceptor;
    std::vector<std::thread> m_tunnels;
};

// The proxy variables name only `proxy` while it lives.
class ProxyEnvironment {
public:
    explicit ProxyEnvironment(std::string const& proxy)
        : ProxyEnvironment(std::vector<std::pair<std::string, std::string>> { { "https_proxy", proxy } })
    {
    }
    // Only these variables, of all the proxy variables.
    explicit ProxyEnvironment(std::vector<std::pair<std::string, std::string>> const& variables)
    {
        // Saves the value of each proxy variable that is set, then unsets them all, so only the
        // given variables are in force.
        for (char const* name : names) {
            if (char const* value = std::getenv(name))
                m_saved.emplace_back(name, value);
            ::unsetenv(name);
        }
        for (auto const& [name, value] : variables)
            ::setenv(name.c_str(), value.c_str(), 1);
    }
    ~ProxyEnvironment()
    {
        // Unsets every name first, so a variable set only for this guard is removed, then puts the
        // saved values back.
        for (char const* name : names)
            ::unsetenv(name);
        for (auto const& [name, value] : m_saved)
            ::setenv(name.c_str(), value.c_str(), 1);
    }

private:
    // Both the lower-case and upper-case spellings, since the ProxyVariables cases show that
    // either is heeded.
    static constexpr char const* names[] = { "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy",
        "NO_PROXY", "http_proxy", "HTTP_PROXY" };
    std::vector<std::pair<std::string, std::string>> m_saved;
};

TEST(UpdateCheck, OneEndpoint)
{
    UpdateRig rig;
    std::string const manifest = rig.manifest("1.2.0", "c2ln", "Faster charts.");
    auto const& server = rig.server;
    std::string const url = server.url("/latest.json");
    struct Case {
        char const* name;
        std::vector<std::pair<std::string, Reply>> replies;
        std::string expected;
        // Per-case limits, copied into the rig before each check. Only the unanswering server and
        // the stalling body use values other than these defaults.
        std::chrono::milliseconds total_timeout = 20s;
        std::chrono::seconds low_speed_time = 0s;
    };
    // /latest.json redirects to /hop1, and each /hopN redirects to /hopN+1 up to /hop10, which
    // serves the manifest: ten redirects in all.
    std::vector<std::pair<std::string, Reply>> ten_hops;
    for (int i = 0; i < 10; ++i)
        ten_hops.push_back({ i == 0 ? "/latest.json" : "/hop" + std::to_string(i),
            redirect(server.url("/hop" + std::to_string(i + 1))) });
    ten_hops.push_back({ "/hop10", json(manifest) });
    auto moved = [&](int status, std::string location) {
        return Reply { .status = status, .headers = { { "Location", std::move(location) } } };
    };
    auto with_header = [&](std::string name, std::string value) {
        return Reply { .headers = { { std::move(name), std::move(value) } }, .body = manifest };
    };
    auto behaving = [&](Reply::Behaviour behaviour) { return Reply { .body = manifest, .behaviour = behaviour }; };
    auto trickling = [&](std::chrono::milliseconds gap) {
        return Reply { .body = manifest, .behaviour = Reply::Behaviour::Trickle, .trickle_gap = gap };
    };
    // A server without TLS; the check must follow a redirect to its plain http URL.
    HttpsServer plain(testing::Certificate::Trusted, testing::Transport::Plain);
    plain.on("/latest.json", json(manifest));
    // The same server and port reached through a host name rather than the loopback address, for
    // the redirect to another host.
    std::string const localhost_url = "https://localhost:" + std::to_string(server.port()) + "/final.json";
    // The same chain, but /hop10 sends on to /hop11, which serves the manifest. That is one
    // redirect more, and the check must refuse it.
    auto eleven_hops = ten_hops;
    eleven_hops.back().second = redirect("/hop11");
    eleven_hops.push_back({ "/hop11", json(manifest) });

    // A few rules hold across the table. 204 means no update, while 203 counts as success. Other
    // failing statuses give one generic text, whatever their headers or body size. 1 << 20 is
    // 1,048,576, so a manifest body one byte longer is refused, though an oversized body on a
    // redirect does no harm. A Content-Length too small truncates the JSON and fails decoding,
    // while one too large fails the body. A gap past the one-second low-speed time fails, but a
    // steady trickle does not.
    std::vector<Case> const cases = {
        { "no update", { { "/latest.json", Reply { .status = 204 } } }, "none" },
        { "an update", { { "/latest.json", json(manifest) } }, "update 1.2.0" },
        { "the running version", { { "/latest.json", json(rig.manifest("1.0.8", "c2ln")) } }, "none" },
        { "203 is a success", { { "/latest.json", Reply { .status = 203, .body = manifest } } }, "update 1.2.0" },
        { "JSON but no manifest", { { "/latest.json", json(R"({"releases":[]})") } }, "missing field `version`" },
        { "not JSON", { { "/latest.json", json("<html>maintenance</html>") } },
            "error decoding response body for url (" + url + ")" },
        { "server error", { { "/latest.json", Reply { .status = 500 } } },
            "Could not fetch a valid release JSON from the remote" },
        { "a redirect chain, relative and absolute",
            { { "/latest.json", redirect("/moved") }, { "/moved", redirect(server.url("/moved/again")) },
                { "/moved/again", redirect("../final.json") }, { "/final.json", json(manifest) } },
            "update 1.2.0" },
        { "ten redirects in a row", ten_hops, "update 1.2.0" },
        { "eleven redirects in a row", eleven_hops, "error following redirect for url (" + url + ")" },
        { "a redirect to another scheme", { { "/latest.json", redirect("ftp://127.0.0.1/latest.json") } },
            "error following redirect for url (" + url + ")" },
        { "a redirect to a file", { { "/latest.json", redirect("file:///etc/passwd") } },
            "error following redirect for url (" + url + ")" },
        { "a server that never answers", { { "/latest.json", Reply { .behaviour = Reply::Behaviour::NeverAnswer } } },
            "error sending request for url (" + url + ")", 1s },
        { "a body past the manifest cap", { { "/latest.json", json(std::string((1 << 20) + 1, ' ')) } },
            "request or response body error for url (" + url + ")" },
        { "an error page past the manifest cap",
            { { "/latest.json", Reply { .status = 404, .body = std::string((1 << 20) + 1, 'x') } } },
            "Could not fetch a valid release JSON from the remote" },
        { "a redirect whose page is past the manifest cap",
            { { "/latest.json",
                  Reply { .status = 302,
                      .headers = { { "Location", "/final.json" } },
                      .body = std::string((1 << 20) + 1, 'x') } },
                { "/final.json", json(manifest) } },
            "update 1.2.0" },
        { "a body cut short",
            { { "/latest.json", Reply { .body = manifest, .behaviour = Reply::Behaviour::CutShort } } },
            "request or response body error for url (" + url + ")" },
        { "every kind of redirect",
            { { "/latest.json", moved(301, "/a") }, { "/a", moved(303, "/b") }, { "/b", moved(307, "/c") },
                { "/c", moved(308, "/final.json") }, { "/final.json", json(manifest) } },
            "update 1.2.0" },
        { "a redirect to another host name",
            { { "/latest.json", redirect(localhost_url) }, { "/final.json", json(manifest) } }, "update 1.2.0" },
        { "a redirect to plain http", { { "/latest.json", redirect(plain.url("/latest.json")) } }, "update 1.2.0" },
        { "a redirect loop", { { "/latest.json", redirect("/latest.json") } },
            "error following redirect for url (" + url + ")" },
        { "a Location with a space in it",
            { { "/latest.json", redirect("/releases/latest manifest.json") },
                { "/releases/latest%20manifest.json", json(manifest) } },
            "update 1.2.0" },
        { "a body that ends with the connection", { { "/latest.json", behaving(Reply::Behaviour::UntilClose) } },
            "update 1.2.0" },
        { "early hints ahead of the answer",
            { { "/latest.json", Reply { .body = manifest, .interim_statuses = { "103 Early Hints" } } } },
            "update 1.2.0" },
        { "early hints ahead of a redirect",
            { { "/latest.json",
                  Reply { .status = 302,
                      .headers = { { "Location", "/final.json" } },
                      .interim_statuses = { "103 Early Hints" } } },
                { "/final.json", json(manifest) } },
            "update 1.2.0" },
        { "a chunked body", { { "/latest.json", behaving(Reply::Behaviour::Chunked) } }, "update 1.2.0" },
        { "a chunked body cut short", { { "/latest.json", behaving(Reply::Behaviour::ChunkedCutShort) } },
            "request or response body error for url (" + url + ")" },
        { "a Content-Length past the body",
            { { "/latest.json", Reply { .body = manifest, .content_length = std::to_string(manifest.size() + 10) } } },
            "request or response body error for url (" + url + ")" },
        { "a Content-Length short of the body",
            { { "/latest.json", Reply { .body = manifest, .content_length = std::to_string(manifest.size() - 10) } } },
            "error decoding response body for url (" + url + ")" },
        { "gzip that was not asked for", { { "/latest.json", with_header("Content-Encoding", "gzip") } },
            "update 1.2.0" },
        { "br that was not asked for", { { "/latest.json", with_header("Content-Encoding", "br") } }, "update 1.2.0" },
        { "a wrong Content-Type", { { "/latest.json", with_header("Content-Type", "text/html") } }, "update 1.2.0" },
        { "an HTML page with 200",
            { { "/latest.json",
                Reply { .headers = { { "Content-Type", "text/html" } },
                    .body = "<!doctype html><title>Sign in to the network</title>" } } },
            "error decoding response body for url (" + url + ")" },
        { "304", { { "/latest.json", Reply { .status = 304 } } },
            "Could not fetch a valid release JSON from the remote" },
        { "429 with Retry-After",
            { { "/latest.json", Reply { .status = 429, .headers = { { "Retry-After", "3600" } } } } },
            "Could not fetch a valid release JSON from the remote" },
        { "503 with Retry-After",
            { { "/latest.json", Reply { .status = 503, .headers = { { "Retry-After", "3600" } } } } },
            "Could not fetch a valid release JSON from the remote" },
        { "a slow body that keeps moving", { { "/latest.json", trickling(5ms) } }, "update 1.2.0" },
        { "a body that stalls", { { "/latest.json", trickling(1500ms) } },
            "request or response body error for url (" + url + ")", 20s, 1s },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Replies are installed by path before the check and turned to 404 after it. The ten-hop
        // and eleven-hop chains share paths, so one case's replies must not answer the next case.
        for (auto const& [path, reply] : c.replies)
            rig.server.on(path, reply);
        rig.total_timeout = c.total_timeout;
        rig.low_speed_time = c.low_speed_time;
        EXPECT_EQ(check(rig, { url }), c.expected);
        for (auto const& [path, reply] : c.replies)
            rig.server.on(path, Reply { .status = 404 });
    }
}

// The endpoints are tried in order until one settles the check. A 204 or a manifest ends it, and
// so does a body that is not JSON, with that error. A failing status, a failed connection or JSON
// that is not a manifest moves on. When none succeeds, a failed connection outranks a later
// status, and of two bad manifests the later one's error is reported.
TEST(UpdateCheck, EndpointsInOrder)
{
    UpdateRig rig;
    std::string const manifest = rig.manifest("1.2.0", "c2ln");
    std::string const first = rig.server.url("/first.json");
    std::string const second = rig.server.url("/second.json");
    // An https URL on a port with no listener, so the check fails to connect.
    std::string const refused = "https://127.0.0.1:" + std::to_string(closed_port()) + "/first.json";
    struct Case {
        char const* name;
        std::string first_url;
        Reply first;
        Reply second;
        std::string expected;
        bool second_asked;
    };
    std::vector<Case> const cases = {
        { "204 ends the check", first, Reply { .status = 204 }, json(manifest), "none", false },
        { "a 404 moves on", first, Reply { .status = 404 }, json(manifest), "update 1.2.0", true },
        { "two server errors", first, Reply { .status = 500 }, Reply { .status = 500 },
            "Could not fetch a valid release JSON from the remote", true },
        { "the connection failure is kept over a later status", refused, Reply {}, Reply { .status = 404 },
            "error sending request for url (" + refused + ")", true },
        { "a body that is not JSON ends the check", first, json("{"), json(manifest),
            "error decoding response body for url (" + first + ")", false },
        { "a later manifest makes up for an earlier fault", first, json("[]"), json(manifest), "update 1.2.0", true },
        { "a later fault hides an earlier one", first, json(R"({"version":1})"), json("{}"), "missing field `version`",
            true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        rig.server.on("/first.json", c.first);
        rig.server.on("/second.json", c.second);
        // The server's request log covers every case, so only entries after this count are
        // searched for the second endpoint.
        auto before = rig.server.requests().size();
        EXPECT_EQ(check(rig, { c.first_url, second }), c.expected);
        auto requests = rig.server.requests();
        bool asked = std::any_of(requests.begin() + static_cast<long>(before), requests.end(),
            [](auto const& r) { return r.target == "/second.json"; });
        EXPECT_EQ(asked, c.second_asked);
    }
}

// A failure names the URL the way the request went out: user information travels in an
// Authorization header and a fragment not at all, so neither is part of it.
TEST(UpdateCheck, AFailureNamesTheUrlAsSent)
{
    UpdateRig rig;
    std::string const refused = "127.0.0.1:" + std::to_string(closed_port());
    // An endpoint that is reached gets this body and fails with a decoding error, showing how the
    // URL is written when the request did go out.
    rig.server.on("/latest.json", Reply { .body = "<html>" });
    std::string const served = "127.0.0.1:" + std::to_string(rig.server.port());
    struct Case {
        char const* name;
        std::string endpoint;
        std::string expected;
    };
    Case const cases[] = {
        { "the query stays", "https://" + refused + "/latest.json?channel=stable",
            "error sending request for url (https://" + refused + "/latest.json?channel=stable)" },
        { "a user and password", "https://updates:s3cret@" + refused + "/latest.json",
            "error sending request for url (https://" + refused + "/latest.json)" },
        { "a user alone", "https://updates@" + served + "/latest.json?a=1",
            "error decoding response body for url (https://" + served + "/latest.json?a=1)" },
        { "a fragment", "https://" + refused + "/latest.json?a=1#top",
            "error sending request for url (https://" + refused + "/latest.json?a=1)" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(check(rig, { c.endpoint }), c.expected);
    }
}

// The rig's build fills {{target}}, {{arch}} and {{current_version}} in the path and
// {{bundle_type}} in the query. The running version 1.0.8+7 goes in as 1.0.8%2B7 wherever it
// lands, and the placeholder spelled with %7B and %7D is filled just like the plain one. The
// request must also carry an Accept of application/json and the fixed user_agent, whose length of
// 27 is checked.
TEST(UpdateCheck, FillsTheEndpointTemplateAndSendsItsHeaders)
{
    UpdateRig rig;
    rig.server.on("/u/linux/x86_64/1.0.8%2B7", Reply { .status = 204 });
    std::string endpoint = rig.server.url(
        "/u/{{target}}/{{arch}}/{{current_version}}?b={{bundle_type}}&v=%7B%7Bcurrent_version%7D%7D&raw={{current_version}}");
    EXPECT_EQ(check(rig, { endpoint }, "1.0.8+7"), "none");
    auto requests = rig.server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/u/linux/x86_64/1.0.8%2B7?b=unknown&v=1.0.8%2B7&raw=1.0.8%2B7");
    EXPECT_EQ(requests[0].headers["accept"], "application/json");
    EXPECT_EQ(requests[0].headers["user-agent"], user_agent);
    EXPECT_EQ(std::string(user_agent).size(), 27u);
}

// The application leaves proxies to the environment: a check behind a proxy goes through its
// tunnel, and the proxy's own answer to CONNECT is not taken for the update server's.
TEST(UpdateCheck, ThroughTheProxyOfTheEnvironment)
{
    UpdateRig rig;
    TunnelProxy proxy;
    ProxyEnvironment environment(proxy.url());
    rig.server.on("/latest.json", json(rig.manifest("1.2.0", "c2ln")));
    rig.server.on("/none.json", Reply { .status = 204 });
    UpdaterContext context = rig.context();
    // Runs the rig's own client setup, then forces no_proxy off, so the proxy named in the
    // environment is used.
    context.configure_client = [direct = context.configure_client](ClientSettings settings) {
        settings = direct(std::move(settings));
        settings.no_proxy = false;
        return settings;
    };
    // Two checks, one tunnel each, hence the count of 2 below.
    for (auto [path, expected] : { std::pair { "/latest.json", "update 1.2.0" }, { "/none.json", "none" } }) {
        SCOPED_TRACE(path);
        auto updater = build_updater(rig.settings({ rig.server.url(path) }), context);
        ASSERT_TRUE(updater);
        EXPECT_EQ(outcome(runtime::block_on(check_for_update(*updater))), expected);
    }
    EXPECT_EQ(proxy.tunnels(), 2);
}

// Each of the usual spellings of the proxy variables is heeded; a proxy that is gone fails the check
// as a server that cannot be reached does, unless no_proxy names the server.
TEST(UpdateCheck, ProxyVariables)
{
    UpdateRig rig;
    TunnelProxy proxy;
    // A proxy URL on a port where nothing listens.
    std::string const dead = "http://127.0.0.1:" + std::to_string(closed_port());
    rig.server.on("/latest.json", json(rig.manifest("1.2.0", "c2ln")));
    std::string const url = rig.server.url("/latest.json");
    UpdaterContext context = rig.context();
    context.configure_client = [direct = context.configure_client](ClientSettings settings) {
        settings = direct(std::move(settings));
        settings.no_proxy = false;
        return settings;
    };
    struct Case {
        char const* name;
        std::vector<std::pair<std::string, std::string>> variables;
        std::string expected;
        int tunnels;
    };
    // http_proxy is not consulted for an https URL, as the dead proxy it names shows. NO_PROXY set
    // to * skips the proxy for every host. In the cases that pass a dead proxy by, no tunnel
    // opens.
    std::vector<Case> const cases = {
        { "HTTPS_PROXY", { { "HTTPS_PROXY", proxy.url() } }, "update 1.2.0", 1 },
        { "all_proxy", { { "all_proxy", proxy.url() } }, "update 1.2.0", 1 },
        { "ALL_PROXY", { { "ALL_PROXY", proxy.url() } }, "update 1.2.0", 1 },
        { "http_proxy is not for https", { { "http_proxy", dead } }, "update 1.2.0", 0 },
        { "a proxy that is gone", { { "https_proxy", dead } }, "error sending request for url (" + url + ")", 0 },
        { "no_proxy names the server", { { "https_proxy", dead }, { "no_proxy", "127.0.0.1" } }, "update 1.2.0", 0 },
        { "NO_PROXY names every server", { { "HTTPS_PROXY", dead }, { "NO_PROXY", "*" } }, "update 1.2.0", 0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ProxyEnvironment environment(c.variables);
        // The proxy lives across all cases, so its count is taken before each check and compared
        // as a difference.
        int before = proxy.tunnels();
        auto updater = build_updater(rig.settings({ url }), context);
        ASSERT_TRUE(updater);
        EXPECT_EQ(outcome(runtime::block_on(check_for_update(*updater))), c.expected);
        EXPECT_EQ(proxy.tunnels() - before, c.tunnels);
    }
}

// Only a current certificate, issued for the server's name by an authority the client trusts, over
// TLS 1.2 or later, lets the check read the server's answer.
TEST(UpdateCheck, ServersItCannotTrust)
{
    using testing::Certificate;
    using testing::Transport;
    struct Case {
        char const* name;
        Certificate certificate;
        Transport transport;
        bool trusted;
    };
    Case const cases[] = {
        { "a trusted certificate", Certificate::Trusted, Transport::Tls, true },
        { "an expired certificate", Certificate::Expired, Transport::Tls, false },
        { "a certificate not valid yet", Certificate::NotYetValid, Transport::Tls, false },
        { "a certificate for another host", Certificate::OtherHost, Transport::Tls, false },
        { "a self-signed certificate", Certificate::SelfSigned, Transport::Tls, false },
        { "a certificate from an unknown authority", Certificate::UnknownIssuer, Transport::Tls, false },
        { "a chain through an intermediate", Certificate::ThroughIntermediate, Transport::Tls, true },
        { "a chain without its intermediate", Certificate::MissingIntermediate, Transport::Tls, false },
        { "TLS 1.0 and 1.1 only", Certificate::Trusted, Transport::OldTls, false },
    };
    // Each case makes its own rig with that certificate and transport. Every refusal surfaces as
    // the same sending error naming the URL, with no separate text per cause.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateRig rig(c.certificate, c.transport);
        rig.server.on("/latest.json", json(rig.manifest("1.2.0", "c2ln")));
        std::string url = rig.server.url("/latest.json");
        EXPECT_EQ(check(rig, { url }), c.trusted ? "update 1.2.0" : "error sending request for url (" + url + ")");
    }
}

// The certificate store is the system's: the variables with which OpenSSL and the curl tool can be
// pointed at other certificates neither add trust nor take it away.
TEST(UpdateCheck, CertificateVariablesChangeNothing)
{
    UpdateRig rig;
    rig.server.on("/latest.json", json(rig.manifest("1.2.0", "c2ln")));
    std::string const url = rig.server.url("/latest.json");
    std::string const authority = rig.server.certificate_file().string();
    struct Case {
        char const* name;
        bool trust_the_server; // the test's own trust, which the application gives only its test server
        std::string expected;
    };
    // The first case points the variables at the server's authority but replaces the rig's client
    // setup with one that only sets no_proxy, dropping whatever the rig's setup added. The check
    // still fails, so the variables add no trust. The second keeps the rig's setup and points the
    // variables at a missing path. The check still succeeds, so they take no trust away.
    Case const cases[] = {
        { "pointing at the server's authority", false, "error sending request for url (" + url + ")" },
        { "pointing at nothing", true, "update 1.2.0" },
    };
    char const* const names[] = { "SSL_CERT_FILE", "SSL_CERT_DIR", "CURL_CA_BUNDLE" };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        for (char const* name : names)
            ::setenv(name, c.trust_the_server ? "/nonexistent" : authority.c_str(), 1);
        UpdaterContext context = rig.context();
        if (!c.trust_the_server) {
            context.configure_client = [](ClientSettings settings) {
                settings.no_proxy = true;
                return settings;
            };
        }
        auto updater = build_updater(rig.settings({ url }), context);
        ASSERT_TRUE(updater);
        EXPECT_EQ(outcome(runtime::block_on(check_for_update(*updater))), c.expected);
        // Unset after each case so the next one starts without them.
        for (char const* name : names)
            ::unsetenv(name);
    }
}

// A plain http endpoint and a string that is not a URL are refused when the settings are read. A
// scheme in capitals comes out in lower case in href. An empty endpoint list reads without error
// but fails when the updater is built.
TEST(UpdateCheck, SettingsAndBuilding)
{
    EXPECT_EQ(read_updater_settings({ "http://updates.example/latest.json" }, "k").error(),
        "The configured updater endpoint must use a secure protocol like `https`.");
    EXPECT_EQ(read_updater_settings({ "updates.example/latest.json" }, "k").error(),
        "invalid value: string \"updates.example/latest.json\", expected a string representing an URL");
    auto capitals = read_updater_settings({ "HTTPS://updates.example/latest.json" }, "k");
    ASSERT_TRUE(capitals);
    EXPECT_EQ(capitals->endpoints.at(0).href, "https://updates.example/latest.json");

    auto no_endpoints = read_updater_settings({}, "k");
    ASSERT_TRUE(no_endpoints);
    auto built = build_updater(*no_endpoints, UpdaterContext {});
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error().text(), "Updater does not have any endpoints set.");
}

// The settings this build was made with: the maker's one endpoint, over https, at the fixed path.
TEST(UpdateCheck, TheBuildsOwnSettingsHoldItsOneHttpsEndpoint)
{
    // Needs no server: only the settings this build was configured with are read and inspected.
    auto own = configured_updater_settings();
    ASSERT_TRUE(own) << own.error();
    ASSERT_EQ(own->endpoints.size(), 1u);
    EXPECT_EQ(own->endpoints[0].scheme, "https");
    EXPECT_TRUE(own->endpoints[0].href.ends_with("/updates/pemola-chart/latest.json")) << own->endpoints[0].href;
}

} // namespace
} // namespace pemola::update
